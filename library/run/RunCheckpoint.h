// The checkpoint of a whole-map run: a small text file beside the unfinished
// results that says how far the run got and what it depended on, so that an
// interrupted run (Ctrl-C, kill, power loss) can go on where it stopped and
// end with the same bytes as a run that was never interrupted.
//
// It is written whole under a temporary name, synced and renamed, after the
// data it vouches for (result lines, trace files) was synced: whatever state
// a crash leaves, the checkpoint on disk never claims more than is there.
//
// Text format, one item per line:
//   orvi-checkpoint 2
//   file KIND SIZE MTIME_NS CTIME_NS INODE HASH NAME
//        (KIND parameter, list, image, or source: a file an image is read
//        from besides its own name, such as a VRT's sources or the NetCDF
//        file of a subdataset; HASH 0 but for the parameter file and the list)
//   tmp COMPLETE SIZE MTIME_NS CTIME_NS INODE
//   lines DONE
//   trace STDOUT_BYTES STDERR_BYTES
//   counts PROCESSED FOUND FAILED SKIPPED
//   unstored N1 N2 ...     (per result image)
//   detected N1 N2 ...     (per result image)
//   saving 0|1
//   loading 0|1
#pragma once

#include <string>
#include <vector>

namespace orvi::run {

struct FileStamp {
    std::string kind;  // "parameter", "list", "image" or "source"
    std::string name;
    long long size = -1;      // -1: the file does not exist
    long long mtimeNs = 0;
    unsigned long long hash = 0;  // of the content, for the small text files
    // The change time (which no tool can set back, unlike the modification
    // time) and the inode (a file replaced by another under its name).
    long long ctimeNs = 0;
    unsigned long long inode = 0;

    bool operator==(const FileStamp&) const = default;
};

// A stamp of the file as it is now; withHash reads the content (small files only).
// A name that is not a file (a GDAL subdataset) gets size -1.
FileStamp StampFile(const std::string& kind, const std::string& name, bool withHash);

struct RunCheckpoint {
    std::vector<FileStamp> files;
    bool tmpComplete = false;
    long long tmpSize = 0;
    long long tmpMtimeNs = 0;
    long long tmpCtimeNs = 0;
    unsigned long long tmpInode = 0;
    long linesDone = 0;
    long long stdoutBytes = 0;
    long long stderrBytes = 0;
    long processed = 0, found = 0, failed = 0, skipped = 0;
    long filled = 0;  // absent from checkpoints of earlier versions
    std::vector<long> unstored;
    std::vector<long> detected;
    bool saving = false;  // every line done; the results are being renamed
    // Taken before the images were loaded: a resume starts the run afresh
    // from there (files holds the parameter file and the list only).
    bool loading = false;

    std::string Text() const;
    // False when the text is not a checkpoint of this format.
    bool Parse(const std::string& text);

    // Writes the checkpoint durably (temporary name, sync, rename). False
    // with a reason in error.
    bool Save(const std::string& name, std::string& error) const;

    enum class ReadResult {
        Read,
        Missing,         // no file under the name
        Unreadable,      // the file cannot be opened or read
        Damaged,         // cut short, or not a checkpoint
        EarlierVersion,  // a checkpoint of a version that stamped less
    };
    ReadResult Read(const std::string& name);
    // Reads it; false when there is none or it cannot be used.
    bool Load(const std::string& name) { return Read(name) == ReadResult::Read; }
    // Why the checkpoint `name` cannot be resumed from, as a sentence, when
    // Read gave `result` (other than Read).
    static std::string DescribeUnusable(ReadResult result, const std::string& name);
};

// The first difference between what a checkpoint recorded and the files now,
// as a sentence; empty when nothing changed.
std::string DescribeChange(const std::vector<FileStamp>& recorded, const std::vector<FileStamp>& now);

}  // namespace orvi::run
