/*
 * Builds an IDA result image in a staging file beside its final name and renames it there when it
 * is complete. The work on the file is left to file_, which receives the packed header and the
 * image size at construction. Finish has to succeed before Commit, since the rename itself does
 * not check that the lines are all there.
 */
#include "maps/IdaResultWriter.h"

#include "io/FileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

using orvi::io::ErrnoText;

// ---------------------------------------------------------------------------

IdaResultWriter::IdaResultWriter(std::string finalName,
                                 const std::array<unsigned char, IDAmap::kHeaderSize>& header,
                                 int height, int width)
    : final_(std::move(finalName)),
      file_(final_ + kTemporarySuffix, std::string(header.begin(), header.end()), width, height) {}

IdaResultWriter::~IdaResultWriter() = default;

bool IdaResultWriter::Create(bool resume, std::string& error) { return file_.Create(resume, final_, error); }

bool IdaResultWriter::WriteLines(int first, int count, const unsigned char* samples,
                                 std::string& error) {
    return file_.WriteLines(first, count, samples, error);
}

// A finished file was synced whole and closed: nothing is left to sync.
bool IdaResultWriter::Sync(std::string& error) { return finished_ || file_.Sync(error); }

bool IdaResultWriter::Finish(std::string& error) {
    if (!file_.CheckComplete(error)) return false;
    // A result that replaces an earlier one keeps its permissions.
    file_.TakeModeOf(final_);
    // Set from the result of Close, so after a failed close Sync still goes to the file and
    // reports on it.
    finished_ = file_.Close(error);
    return finished_;
}

bool IdaResultWriter::Commit(std::string& error) {
    // Both names are in one folder, so rename swaps the result in as a single step: a reader of
    // final_ finds the earlier file or the new one, not a half-written image.
    if (::rename(file_.Name().c_str(), final_.c_str()) != 0) {
        error = "cannot rename " + file_.Name() + " to " + final_ + " (" + ErrnoText(errno) + ")";
        return false;
    }
    return true;
}

void IdaResultWriter::Abandon() { file_.Remove(); }

void RemoveStaleTemporaries(const std::string& finalName) {
    const size_t slash = finalName.find_last_of('/');
    // For "out/a.img" the base is "a.img" and the prefix looked for is "a.img.part"; a name
    // without a slash is its own base.
    const std::string base = slash == std::string::npos ? finalName : finalName.substr(slash + 1);
    orvi::io::RemoveLeftoversOfGoneProcesses(finalName, base + ".part", '_');
}
