// Makes a folder the process's current folder for the length of a command:
// the run commands open the image list, the images, GenericFileName's
// results, "tmp" and the trace files by relative names, which then resolve
// in the set's working folder (params/WorkFolder.h) whatever folder the
// program was started in or a file dialog moved to.
//
// The trace files stay open once written: when the folder changes they are
// closed, so that the next text opens them in the new folder, and closed
// again when the scope gives the former folder back.
#pragma once

#include "params/ParamSet.h"

#include <string>

class WorkingFolderScope {
public:
    // Enters `folder`; ok() is false (and nothing changed) when it cannot be
    // entered, error() then says why.
    explicit WorkingFolderScope(const std::string& folder);
    // Enters the working folder of the set, unless the caller fixed the
    // folder (SetWorkingFolderFixed): then nothing changes.
    explicit WorkingFolderScope(const ParamSet& set);
    ~WorkingFolderScope();
    WorkingFolderScope(const WorkingFolderScope&) = delete;
    WorkingFolderScope& operator=(const WorkingFolderScope&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& folder() const { return folder_; }
    // "The working folder /a/b cannot be used: No such file or directory".
    const std::string& error() const { return error_; }

private:
    void Enter(const std::string& folder);

    std::string folder_;
    std::string previous_;
    std::string error_;
    bool changed_ = false;
};

// The command line's -C DIR: the caller made DIR the current folder, and the
// commands work there instead of in the set's working folder. Process-wide.
void SetWorkingFolderFixed(bool fixed);
bool WorkingFolderFixed();

// Reads a parameter file into the set (ParamSet::Load) and writes what the
// reading traces into the trace files of the set's working folder, not of
// the current folder. Returns what Load returns.
int LoadInWorkingFolder(ParamSet& set, const char* filename, ParamFileNotes* notes = nullptr);
