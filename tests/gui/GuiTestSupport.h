// Shared by the dialog tests: a temporary folder that is also the settings
// folder, and scripted popups (support/ModalWindows.h acts inside modal loops).
#pragma once

#include "gui/DirDialog.h"
#include "platform/headless/ScriptedPopups.h"
#include "platform/qt/QtPlatform.h"
#include "support/ModalWindows.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QDialog>
#include <cstdlib>
#include <functional>
#include <memory>

namespace orvi::testing {

// Fixture for tests with dialogs. The base folder must exist before the settings path is pointed
// into it, and is removed last.
class GuiTest : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Kept apart from the text, because an unset variable must be unset again and not restored
        // as empty.
        hadConfig_ = old != nullptr;
        // Copied, since the setenv below may invalidate the pointer from getenv.
        if (old) oldConfig_ = old;
        setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        orvi::platform::qt::InstallQtPlatform();
        // The last folder is shared by the dialogs of a process, so an earlier test would
        // otherwise leak into this one.
        CDirDialog::ResetLastFolder();
        popups_ = std::make_unique<orvi::platform::headless::ScriptedPopups>();
    }
    void TearDown() override {
        popups_.reset();
        if (hadConfig_) setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        InTempFolder::TearDown();
    }
    orvi::platform::headless::ScriptedPopups& Popups() { return *popups_; }

private:
    std::unique_ptr<orvi::platform::headless::ScriptedPopups> popups_;
    bool hadConfig_ = false;
    std::string oldConfig_;
};

}  // namespace orvi::testing
