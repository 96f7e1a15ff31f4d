/*
 * Classifies a path by its file status before a reader opens it: NotARegularFile builds the
 * refusal text, and AcceptInputFile turns an empty text into true or traces the reason and returns
 * false.
 */
#include "params/InputFile.h"

#include "trace/TraceStream.h"

#include <sys/stat.h>

namespace {

// Called once regular files and folders are ruled out, so the last return covers whatever other
// kinds a platform has.
const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

}  // namespace

std::string NotARegularFile(const std::string& path) {
    struct stat status;
    // stat follows links: a link to a pipe is a pipe to the reader.
    if (path.empty() || ::stat(path.c_str(), &status) != 0) return {};
    if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) return {};
    return path + " is " + KindOf(status.st_mode) + ", not a regular file: it is not read\n";
}

bool AcceptInputFile(const std::string& path) {
    const std::string reason = NotARegularFile(path);
    if (reason.empty()) return true;
    trace_err << reason;
    return false;
}
