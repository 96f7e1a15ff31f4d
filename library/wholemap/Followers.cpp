/*
 * Does the work of a process that follows process 0 in a run shared by several processes. It first
 * checks that its own inputs match those of process 0, by comparing fingerprint texts, and then
 * carries out the phases it is ordered to. Fingerprint builds the text that CompareFingerprint
 * takes apart, so the two must agree on its layout.
 */
#include "wholemap/Followers.h"

#include "wholemap/PixelPhase.h"
#include "wholemap/ResultPlans.h"
#include "wholemap/RunContext.h"
#include "wholemap/TempFilePhase.h"

#include "cluster/Cluster.h"
#include "cluster/RunOrders.h"
#include "io/FileIo.h"
#include "maps/TimeSerieMap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <vector>

namespace orvi::wholemap {

// For two images the text is "P<hash>,<first>,<second>", in series order. The comma separates the
// parts, so an image's fingerprint must not contain one. The parameter file counts by content, not
// by name or time.
std::string Fingerprint(const TimeSerieMap& series) {
    std::string text = "P";
    std::ifstream file(series.params.FileName, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    text += std::to_string(orvi::HashOf(reinterpret_cast<const unsigned char*>(content.data()), content.size()));
    for (int k = 0; k < series.GetCount(); ++k) {
        text += ',';
        text += series.Source(k).Fingerprint();
    }
    return text;
}

std::string CompareFingerprint(const TimeSerieMap& series, const std::string& leader) {
    const std::string here = orvi::cluster::Describe(orvi::cluster::Rank());
    auto split = [](const std::string& text) {
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
            parts.push_back(text.substr(start, comma - start));
        // An empty text gives no parts at all, which the theirs.empty() test below catches before
        // front() is called. Our own text starts with "P", so `mine` has at least one part.
        if (!text.empty()) parts.push_back(text.substr(start));
        return parts;
    };
    const std::vector<std::string> theirs = split(leader);
    const std::vector<std::string> mine = split(Fingerprint(series));
    if (theirs.empty() || mine.front() != theirs.front())
        return "the parameter file " + series.params.FileName + " differs between process 0 and " + here;
    // Past this point both lists have the same length, so the loop can use one index for both.
    if (theirs.size() != mine.size())
        return "the image list " + series.params.ListFileName + " names " + std::to_string(mine.size()) +
               " images on " + here + " and " + std::to_string(theirs.size()) + " on process 0";
    for (size_t k = 1; k < mine.size(); ++k) {
        // Part 0 is the parameter file, so part k belongs to Source(k - 1), and the message counts
        // images from 1. An image that is "-" (unreadable) on both sides counts as equal. The
        // first difference ends the search.
        if (mine[k] == theirs[k]) continue;
        const orvi::DateSource& source = series.Source(static_cast<int>(k) - 1);
        const std::string image = "image " + std::to_string(k) + " (" + source.Label() + ")";
        if (mine[k] != "-" && theirs[k] != "-") return image + " differs between process 0 and " + here;
        if (mine[k] != "-") return image + " can be read on " + here + " but not on process 0";
        std::string why = "it is not a readable image there";
        // Opened only to learn the reason: when the open succeeds, the file is there but not
        // usable as an image, and the text above stands. O_NONBLOCK keeps a named pipe from
        // holding up the check.
        const int fd = ::open(source.Name().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) why = orvi::io::ErrnoText(errno);
        else ::close(fd);
        return image + " cannot be read on " + here + ": " + why;
    }
    return "";
}

namespace {

// The pixel loop on another process: the blocks it is given, from "tmp".
void FollowLines(TimeSerieMap& series, const orvi::run::RunOptions& options, int firstLine) {
    // The counts of this process go into a report of its own, which must outlive the context built
    // on it.
    WholeMapStatistics report;
    RunContext context(series, options, report);
    RunState run;
    MakeResultPlans(context, run);
    run.followFrom = firstLine;
    // O_NOFOLLOW makes the open fail when "tmp" is a symbolic link.
    run.temp.fd = ::open(TimeSerieMap::kTempFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A "tmp" that cannot be read is process 0's to report, for the blocks it hands out.
    PixelPhase(context, run).Run();
}

}  // namespace
}  // namespace orvi::wholemap

void TimeSerieMap::EndFollowers() { orvi::cluster::EndFollowers(); }

void TimeSerieMap::FollowRun(TimeSerieMap* series) {
    using Kind = orvi::cluster::PhaseOrder::Kind;
    orvi::cluster::FollowOrders(
        [series](const std::string& fingerprint) {
            // An empty answer means the inputs match; a series that could not be loaded answers
            // with a reason instead.
            return series ? orvi::wholemap::CompareFingerprint(*series, fingerprint)
                          : "the image series cannot be loaded on " + orvi::cluster::Describe(orvi::cluster::Rank()) +
                                " (its parameter file or image list cannot be read there)";
        },
        [series](const orvi::cluster::PhaseOrder& order) {
            // An order of another kind is passed over without any action.
            if (order.kind == Kind::TempFile) {
                series->WriteTempFile(kTempFileName);
            } else if (order.kind == Kind::Lines) {
                series->UseRunGrid();
                orvi::wholemap::FollowLines(*series, series->options_, order.firstLine);
            }
        });
}
