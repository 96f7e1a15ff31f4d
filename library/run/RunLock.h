// The whole-map run's hold on its folders: the working folder (where "tmp"
// and the trace files are) and the folders of the result images. Two runs
// in one folder would write "tmp" and the results under each other, so a run
// takes an exclusive lock on each folder for its whole
// length; a second run finds it taken and refuses at once. The lock is an
// flock on the folder itself, so nothing is added to the folder, and the
// kernel drops it when the process ends, however it ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace orvi::run {

class RunLock {
public:
    RunLock() = default;
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Locks the folder of each name (a folder this process holds already
    // through another RunLock counts as locked) ("" or a bare name: the working folder).
    // False, holding nothing, when a folder is locked by another run (its
    // name in busyFolder) or cannot be opened (reason in error).
    // Shared: the commands that only write the trace files (the tests on the
    // mean and on a pixel) hold the folder together, but never while a run does.
    enum class Mode { Exclusive, Shared };
    bool Acquire(const std::vector<std::string>& names, std::string& busyFolder, std::string& error,
                 Mode mode = Mode::Exclusive);
    void Release();

    // The folder part of a file name: "." for a bare name.
    static std::string FolderOf(const std::string& name);

    // True while this holds at least one folder.
    bool Holds() const { return !ids_.empty(); }

private:
    void ReleaseLocked();
    std::vector<std::pair<dev_t, ino_t>> ids_;
};

}  // namespace orvi::run
