// Shared by the dialog tests: a temporary folder that is also the settings
// folder, scripted popups, and a way to act inside a modal loop.
#pragma once

#include "gui/DirDialog.h"
#include "platform/headless/ScriptedPopups.h"
#include "platform/qt/QtPlatform.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>

namespace orvi::testing {

// Runs action on the modal window that opens next, once it is up. When none
// opens within two seconds the test fails and every open dialog is ended, so
// that a modal loop cannot hang the test.
inline void WhenModalOpens(std::function<void(QWidget*)> action, int tries = 400) {
    QTimer::singleShot(5, [action, tries] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal) {
            action(modal);
        } else if (tries > 0) {
            WhenModalOpens(action, tries - 1);
        } else {
            ADD_FAILURE() << "no modal window opened";
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
                    dialog->done(QDialog::Rejected);
            }
        }
    });
}

class GuiTest : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadConfig_ = old != nullptr;
        if (old) oldConfig_ = old;
        setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        orvi::platform::qt::InstallQtPlatform();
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
