// The Qt backend of the platform layer: QMessageBox, QFileDialog, the event
// loop for pumping, the override cursor and QSettings.
#pragma once

#include "platform/Popups.h"
#include "platform/Settings.h"
#include "platform/Ui.h"

#include <QString>
#include <memory>
#include <string>

class QMessageBox;
class QWidget;

namespace orvi::platform::qt {

// The company key of the settings store; the application name is "Orvi".
inline constexpr const char* kCompany = kSettingsCompany;
inline constexpr const char* kApplication = kSettingsApplication;

// Makes sure a QApplication exists (a library called from a program without
// one creates its own, kept for the life of the process).
void EnsureApplication();

// Installs the qt popups and ui hooks (once; later calls do nothing) after
// EnsureApplication(). Popups already installed by a test are left in place.
void InstallQtPlatform();

class QtPopups : public Popups {
public:
    Answer ShowMessage(WindowHandle owner, const std::string& text, const std::string& title,
                       Buttons buttons) override;
    Answer ShowMessageWithIcon(WindowHandle owner, const std::string& text,
                               const std::string& title, Buttons buttons, Icon icon) override;
    FileChoice ChooseFiles(WindowHandle owner, const FileRequest& request) override;
    bool BrowseFolder(const std::string& title, const std::string& preselect,
                      std::string& chosen) override;
};

class QtUi : public UiHooks {
public:
    void PumpMessages() override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    WindowHandle ActiveWindow() override;
    bool IsWindowEnabled(WindowHandle window) override;
    void EnableWindow(WindowHandle window, bool enable) override;
};

// The window a popup is centred on: the owner given, or, without one, the
// window the user is working in (the active modal window, else the active
// window), so every file dialog opens over the window it belongs to.
QWidget* PopupOwner(WindowHandle owner);

// The message box ShowMessage runs: wide enough that the window title is
// shown in full (a box is otherwise only as wide as its text and buttons).
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const std::string& text,
                                            const std::string& title, Buttons buttons,
                                            Icon icon = Icon::Default);
// The width a window needs for `title` in its title bar, with room for the
// title bar's icon and buttons.
int TitleBarWidth(const QString& title);

// The filter of a file dialog in Qt's form: one "description (patterns)" per
// entry, each pattern also in lower and upper case, since names on Linux are
// case-sensitive and the filters name one case only ("*.INI").
QStringList QtNameFilters(const std::string& filter);

inline QString ToQString(const std::string& text) { return QString::fromStdString(text); }
inline std::string ToStd(const QString& text) { return text.toStdString(); }

}  // namespace orvi::platform::qt
