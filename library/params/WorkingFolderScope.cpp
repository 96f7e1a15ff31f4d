/*
 * Switches the process's current folder in a constructor and gives it back in the destructor, with
 * changed_ telling whether there is anything to undo. The current folder belongs to the whole
 * process, so nested scopes must end in the reverse order of their start.
 */
#include "params/WorkingFolderScope.h"

#include "params/WorkFolder.h"
#include "trace/TraceStream.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

std::atomic<bool> folder_fixed{false};

std::string CurrentFolder() {
    std::string text(4096, '\0');
    // getcwd reports ERANGE when the buffer is too short, so the buffer doubles from 4096; other
    // failures give an empty name.
    while (::getcwd(text.data(), text.size()) == nullptr) {
        if (errno != ERANGE) return "";
        text.resize(text.size() * 2);
    }
    text.resize(std::strlen(text.c_str()));
    return text;
}

void CloseTraceFiles() {
    trace_out.close();
    trace_err.close();
}

}  // namespace

void SetWorkingFolderFixed(bool fixed) { folder_fixed = fixed; }
bool WorkingFolderFixed() { return folder_fixed; }

WorkingFolderScope::WorkingFolderScope(const std::string& folder) { Enter(folder); }

WorkingFolderScope::WorkingFolderScope(const ParamSet& set) {
    if (WorkingFolderFixed()) {
        folder_ = CurrentFolder();
        return;
    }
    Enter(WorkingFolder(set));
}

void WorkingFolderScope::Enter(const std::string& folder) {
    folder_ = folder;
    previous_ = CurrentFolder();
    if (folder.empty() || folder == previous_) return;
    if (::chdir(folder.c_str()) != 0) {
        error_ = "The working folder " + folder + " cannot be used: " + std::strerror(errno);
        return;
    }
    // Set only once chdir has succeeded, so a scope that failed or was already in place moves
    // nothing when it ends.
    changed_ = true;
    CloseTraceFiles();
}

WorkingFolderScope::~WorkingFolderScope() {
    if (!changed_) return;
    CloseTraceFiles();
    // A former folder removed meanwhile leaves the working folder current.
    if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) {
    }
}

int LoadInWorkingFolder(ParamSet& set, const char* filename, ParamFileNotes* notes) {
    TraceCapture text;
    int loaded = 0;
    {
        // Held back because the working folder is known only after Load; the replay inside the
        // scope below sends the text there.
        TraceCapture::Scope held(text);
        loaded = set.Load(filename, notes);
    }
    // The working folder follows from the name the file was given by.
    WorkingFolderScope folder(set);
    text.replay();
    return loaded;
}
