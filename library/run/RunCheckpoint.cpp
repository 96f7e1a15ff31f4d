/*
 * Records how far a run got, as a small text file, and tells whether its input files are still the
 * same. StampFile notes a file's size, times, inode and optionally a content hash; Text and Parse
 * turn the fields into lines and back and must change together. Save puts the text on disk by way
 * of a temporary file, and Read loads it, sorting failures into kinds that DescribeUnusable words.
 * DescribeChange compares the recorded stamps with fresh ones.
 */
#include "run/RunCheckpoint.h"

#include "io/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

namespace orvi::run {

namespace {

constexpr const char* kMagic = "orvi-checkpoint 2";
// The first line of the checkpoints of earlier versions, which stamped files
// by size and modification time only.
constexpr const char* kEarlierMagic = "orvi-checkpoint 1";

long long Nanoseconds(const struct timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

// The hash of a file's content, read a mebibyte at a time (a list may be a
// cube of gigabytes). Checkpoints hold it: its start value must not change.
unsigned long long Fnv1aOfFile(std::ifstream& in) {
    unsigned long long hash = 1469598103934665603ULL;
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        for (std::streamsize i = 0; i < got; ++i) {
            // Without the cast a byte of 0x80 or more could be sign-extended and flip the upper
            // bits of the hash too.
            hash ^= static_cast<unsigned char>(buffer[static_cast<size_t>(i)]);
            hash *= 1099511628211ULL;
        }
    }
    return hash;
}

}  // namespace

// A file that stat cannot reach keeps FileStamp's initial figures. Stamps to be compared need the
// same withHash, or the hash alone could make DescribeChange report a modification.
FileStamp StampFile(const std::string& kind, const std::string& name, bool withHash) {
    FileStamp stamp;
    stamp.kind = kind;
    stamp.name = name;
    struct stat status;
    if (::stat(name.c_str(), &status) != 0) return stamp;
    stamp.size = static_cast<long long>(status.st_size);
    stamp.mtimeNs = Nanoseconds(status.st_mtim);
    stamp.ctimeNs = Nanoseconds(status.st_ctim);
    stamp.inode = static_cast<unsigned long long>(status.st_ino);
    if (withHash && S_ISREG(status.st_mode)) {
        std::ifstream in(name, std::ios::binary);
        stamp.hash = Fnv1aOfFile(in);
    }
    return stamp;
}

std::string RunCheckpoint::Text() const {
    std::ostringstream out;
    out << kMagic << "\n";
    // The name goes last on its line so that spaces in it survive Parse.
    for (const FileStamp& f : files)
        out << "file " << f.kind << " " << f.size << " " << f.mtimeNs << " " << f.ctimeNs << " " << f.inode
            << " " << f.hash << " " << f.name << "\n";
    out << "tmp " << (tmpComplete ? 1 : 0) << " " << tmpSize << " " << tmpMtimeNs << " " << tmpCtimeNs << " "
        << tmpInode << "\n";
    out << "lines " << linesDone << "\n";
    out << "trace " << stdoutBytes << " " << stderrBytes << "\n";
    out << "counts " << processed << " " << found << " " << failed << " " << skipped << "\n";
    out << "filled " << filled << "\n";
    out << "unstored";
    for (long n : unstored) out << " " << n;
    out << "\n";
    out << "detected";
    for (long n : detected) out << " " << n;
    out << "\n";
    out << "saving " << (saving ? 1 : 0) << "\n";
    out << "loading " << (loading ? 1 : 0) << "\n";
    // Parse refuses a text without this line, which is how a file cut short is noticed.
    out << "end\n";
    return out.str();
}

bool RunCheckpoint::Parse(const std::string& text) {
    *this = RunCheckpoint();
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kMagic) return false;
    bool ended = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "file") {
            FileStamp f;
            fields >> f.kind >> f.size >> f.mtimeNs >> f.ctimeNs >> f.inode >> f.hash;
            // get() takes the one space after the hash and getline the rest, so a line ending in
            // "7 my map.img" gives the name "my map.img".
            if (fields.get() != ' ' || !std::getline(fields, f.name) || f.name.empty()) return false;
            files.push_back(f);
        } else if (key == "tmp") {
            int complete = 0;
            fields >> complete >> tmpSize >> tmpMtimeNs >> tmpCtimeNs >> tmpInode;
            tmpComplete = complete != 0;
        } else if (key == "lines") {
            fields >> linesDone;
        } else if (key == "trace") {
            fields >> stdoutBytes >> stderrBytes;
        } else if (key == "counts") {
            fields >> processed >> found >> failed >> skipped;
        } else if (key == "filled") {
            fields >> filled;
        } else if (key == "unstored") {
            long n;
            while (fields >> n) unstored.push_back(n);
            // Reading up to the end of the list sets the fail bit, which the check after the
            // branches would take for a bad line.
            fields.clear();
        } else if (key == "detected") {
            long n;
            while (fields >> n) detected.push_back(n);
            fields.clear();
        } else if (key == "saving") {
            int flag = 0;
            fields >> flag;
            saving = flag != 0;
        } else if (key == "loading") {
            int flag = 0;
            fields >> flag;
            loading = flag != 0;
        } else if (key == "end") {
            ended = true;
        } else {
            return false;
        }
        if (fields.fail()) return false;
    }
    return ended;
}

bool RunCheckpoint::Save(const std::string& name, std::string& error) const {
    const std::string temporary = name + ".new";
    ::unlink(temporary.c_str());
    // O_EXCL insists on a new file: the unlink above removes what an interrupted Save left, and a
    // path that turns up again in between makes open fail instead of being written through.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot create " + temporary + " (" + std::system_category().message(errno) + ")";
        return false;
    }
    const std::string text = Text();
    // The data is flushed before the rename; the other way round, a crash could leave the
    // checkpoint's name on an incomplete file.
    bool ok = orvi::io::WriteFully(fd, reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0) &&
              ::fdatasync(fd) == 0;
    const int saved = errno;
    ok = ::close(fd) == 0 && ok;
    // Replaces the old checkpoint in one step; the temporary file lies in the same folder, so the
    // rename stays within one file system.
    if (ok && ::rename(temporary.c_str(), name.c_str()) != 0) ok = false;
    if (!ok) {
        error = "cannot write " + name + " (" + std::system_category().message(saved ? saved : errno) + ")";
        ::unlink(temporary.c_str());
        return false;
    }
    orvi::io::SyncFolderOf(name);
    return true;
}

RunCheckpoint::ReadResult RunCheckpoint::Read(const std::string& name) {
    *this = RunCheckpoint();
    // Cleared so that an ENOENT seen below cannot be left over from an earlier call.
    errno = 0;
    std::ifstream in(name, std::ios::binary);
    if (!in) return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return ReadResult::Unreadable;
    if (Parse(content)) return ReadResult::Read;
    *this = RunCheckpoint();
    // The newline is part of the comparison, so a first line such as "orvi-checkpoint 12" does not
    // pass for the earlier one.
    if (content.compare(0, std::strlen(kEarlierMagic) + 1, std::string(kEarlierMagic) + "\n") == 0)
        return ReadResult::EarlierVersion;
    return ReadResult::Damaged;
}

std::string RunCheckpoint::DescribeUnusable(ReadResult result, const std::string& name) {
    switch (result) {
        case ReadResult::Missing:
        case ReadResult::Read:
            break;
        case ReadResult::Unreadable:
            return "the checkpoint " + name + " cannot be read";
        case ReadResult::Damaged:
            return "the checkpoint " + name + " is damaged (cut short or overwritten)";
        case ReadResult::EarlierVersion:
            return "the checkpoint " + name +
                   " was written by an earlier version of orvi, which did not record enough to "
                   "check that the images are unchanged";
    }
    return "there is no checkpoint of an interrupted run (" + name + ")";
}

namespace {

size_t CountImages(const std::vector<FileStamp>& stamps) {
    return static_cast<size_t>(
        std::count_if(stamps.begin(), stamps.end(), [](const FileStamp& f) { return f.kind == "image"; }));
}

}  // namespace

// Returns the first difference found, or an empty string when there is none. Stamps are paired by
// position, so both lists must be built in the same order, with an image's sources after the
// image.
std::string DescribeChange(const std::vector<FileStamp>& recorded, const std::vector<FileStamp>& now) {
    const size_t then = CountImages(recorded);
    const size_t images = CountImages(now);
    if (then != images)
        return "the image list now names " + std::to_string(images) + " images instead of " +
               std::to_string(then);
    std::string image;  // the image whose files are being compared
    // Going to the longer length catches a file added or removed at the end. Image A, source s,
    // image B against image A, image B already differs in kind at index 1, and the message names
    // A.
    for (size_t i = 0; i < std::max(recorded.size(), now.size()); ++i) {
        // The same images, but read from other files (a VRT given other
        // sources, a sidecar file added or removed).
        if (i >= recorded.size() || i >= now.size() || recorded[i].kind != now[i].kind)
            return "the files image " + image + " is read from changed";
        const FileStamp& a = recorded[i];
        const FileStamp& b = now[i];
        if (a.kind == "image") image = a.name;
        if (a.name != b.name) {
            if (a.kind == "source") return "the files image " + image + " is read from changed";
            return "the " + a.kind + " file " + a.name + " is now " + b.name;
        }
        if (a.size != b.size) {
            // A negative size stands for a file that was not there: 500 then and -1 now reads as
            // gone, the reverse as appeared.
            if (b.size < 0) return "the " + a.kind + " file " + a.name + " is gone";
            if (a.size < 0) return "the " + a.kind + " file " + a.name + " appeared";
            return "the " + a.kind + " file " + a.name + " changed size (" + std::to_string(a.size) +
                   " bytes then, " + std::to_string(b.size) + " now)";
        }
        // Asked before the times, because a replaced file usually differs in those too and would
        // be called modified.
        if (a.inode != b.inode) return "the " + a.kind + " file " + a.name + " was replaced";
        // The ctime also moves on a change of permissions, so that counts as a modification as
        // well.
        if (a.mtimeNs != b.mtimeNs || a.ctimeNs != b.ctimeNs || a.hash != b.hash)
            return "the " + a.kind + " file " + a.name + " was modified";
    }
    return {};
}

}  // namespace orvi::run
