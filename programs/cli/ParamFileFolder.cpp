#include "ConsoleSession.h"

#include "params/WorkingFolderScope.h"
#include "params/WorkFolder.h"
#include "trace/TraceStream.h"

#include <filesystem>
#include <system_error>

namespace orvi::cli {

void TakeParamFileFolder(CommonOptions& options, std::string& paramFile) {
    SetWorkingFolderFixed(true);
    if (!options.folder.empty()) return;
    ParamSet set;
    {
        // Read again, and traced, by the command itself.
        TraceCapture quiet;
        TraceCapture::Scope scope(quiet);
        if (!set.Load(paramFile.c_str())) return;
    }
    const std::string folder = WorkingFolder(set);
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error) return;
    // A working folder that does not exist is taken too: entering it fails
    // with a message naming it.
    const bool same = std::filesystem::equivalent(folder, current, error);
    if (same && !error) return;
    options.folder = folder;
    paramFile = AbsoluteName(paramFile);
}

}  // namespace orvi::cli
