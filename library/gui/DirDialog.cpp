/*
 * Runs the platform's folder browser and remembers the last choice in one string shared by the
 * whole process, which the constructor may seed.
 */
#include "gui/DirDialog.h"

#include "platform/Popups.h"

namespace {
std::string& SharedLastFolder() {
    static std::string folder;
    return folder;
}
}  // namespace

CDirDialog::CDirDialog(const std::string& title, const std::string& initialFolder, bool keep)
    : title_(title.empty() ? "Select Directory" : title) {
    if (!initialFolder.empty()) SetInitialFolder(initialFolder, keep);
}

void CDirDialog::SetInitialFolder(const std::string& folder, bool keep) {
    if (keep && !SharedLastFolder().empty()) return;
    SharedLastFolder() = folder;
}

int CDirDialog::DoBrowse() {
    std::string chosen;
    // A cancelled browse returns before either string changes, so GetPath() still gives this
    // dialog's earlier choice.
    if (!orvi::platform::BrowseForFolder(title_, SharedLastFolder(), chosen)) return 0;
    path_ = chosen;
    SharedLastFolder() = chosen;
    return 1;
}

const std::string& CDirDialog::LastFolder() { return SharedLastFolder(); }

void CDirDialog::ResetLastFolder() { SharedLastFolder().clear(); }
