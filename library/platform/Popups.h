// Popups of the platform layer: message boxes, open and save file dialogs and
// the folder browser. Callers use the free functions below; the backend that
// answers them (qt windows, or the scripted headless answers of the tests and
// the command line) is installed with InstallPopups.
#pragma once

#include "platform/Window.h"

#include <string>
#include <vector>

namespace orvi::platform {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, SaveDiscardCancel };
enum class Answer { Ok, Cancel, Yes, No, Save, Discard };
// The icon of a message box. Default: the backend's choice for the buttons (a
// warning for Ok and OkCancel, a question for the others).
enum class Icon { Default, Information, Warning };

// The answer of a box's first button: what a backend without a person to ask
// answers (Ok, Yes or Save).
Answer FirstButton(Buttons buttons);

// One entry of a file dialog's filter: "Text(*.ini)" with the patterns "*.INI".
struct FileFilter {
    std::string description;
    std::vector<std::string> patterns;
};

// Splits a filter written as "description|patterns|description|patterns||"
// (patterns separated by ";"), the form the dialogs keep their filters in.
std::vector<FileFilter> ParseFilter(const std::string& filter);

struct FileRequest {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    std::string title;             // empty: the backend's default title
    std::string filter;            // "description|patterns|...||"
    std::string defaultExtension;  // without dot; added to a saved name that has none
    std::string initialName;       // file name (or path) shown first
    bool fileMustExist = false;    // Open: only existing files can be chosen
    bool multiSelect = false;      // Open: several files at once
};

struct FileChoice {
    bool ok = false;
    std::vector<std::string> paths;  // absolute paths, in the order chosen
};

// What a backend implements. The free functions below add the behaviour every
// backend shares.
class Popups {
public:
    virtual ~Popups() = default;
    virtual Answer ShowMessage(WindowHandle owner, const std::string& text,
                               const std::string& title, Buttons buttons) = 0;
    // The same with an icon chosen by the caller; backends without icons
    // answer it as ShowMessage.
    virtual Answer ShowMessageWithIcon(WindowHandle owner, const std::string& text,
                                       const std::string& title, Buttons buttons, Icon icon) {
        (void)icon;
        return ShowMessage(owner, text, title, buttons);
    }
    virtual FileChoice ChooseFiles(WindowHandle owner, const FileRequest& request) = 0;
    // Shows the folder browser with `title` as its instruction text and
    // `preselect` selected (nothing selected when empty). True and the chosen
    // folder in `chosen` when the user picked one.
    virtual bool BrowseFolder(const std::string& title, const std::string& preselect,
                              std::string& chosen) = 0;
};

// Installs the backend; null restores the built-in one, which answers every
// message box with its first button and cancels every file or folder dialog.
// The caller keeps ownership.
void InstallPopups(Popups* popups);
Popups& CurrentPopups();
bool HasInstalledPopups();

Answer MessageBox(WindowHandle owner, const std::string& text, const std::string& title,
                  Buttons buttons = Buttons::Ok, Icon icon = Icon::Default);

// Runs a file dialog. On OK the saved name gets the default extension when it
// has none, and the folder of the (first) chosen file becomes the process's
// current folder: callers rely on opening the chosen file by its bare name.
FileChoice FileDialog(WindowHandle owner, const FileRequest& request);

bool BrowseForFolder(const std::string& title, const std::string& preselect,
                     std::string& chosen);

}  // namespace orvi::platform
