/*
 * Routes message boxes, file dialogs and folder browsing to one process-wide backend, or to a
 * silent one while none is installed. The backend is looked up at each call, so an installed
 * object must stay alive until another one or null replaces it. FileDialog also works on the
 * answer: it makes the paths absolute, completes a name to save and then moves the process's
 * current folder, which changes how later relative names resolve.
 */
#include "platform/Popups.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace orvi::platform {

namespace {

// Answers without showing anything: the first button of a message box, Cancel
// for file and folder dialogs.
class SilentPopups : public Popups {
public:
    Answer ShowMessage(WindowHandle, const std::string&, const std::string&,
                       Buttons buttons) override {
        return FirstButton(buttons);
    }
    FileChoice ChooseFiles(WindowHandle, const FileRequest&) override { return {}; }
    bool BrowseFolder(const std::string&, const std::string&, std::string&) override {
        return false;
    }
};

SilentPopups silent_popups;
Popups* installed_popups = nullptr;

// Empty parts are kept, also at the end: "a||" gives "a", "" and "". ParseFilter needs them to see
// the end mark and to keep descriptions and patterns in step.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos
                                                                    : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::vector<FileFilter> ParseFilter(const std::string& filter) {
    std::vector<FileFilter> result;
    std::vector<std::string> parts = Split(filter, '|');
    // Takes the parts in pairs: "Sets|*.ini; *.txt||" splits into "Sets", "*.ini; *.txt", "" and
    // "", which gives one entry with two patterns and stops at the empty description. A last part
    // without a partner is ignored.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) break;  // the "||" that ends the filter
        FileFilter entry;
        entry.description = parts[i];
        for (std::string& pattern : Split(parts[i + 1], ';')) {
            auto first = pattern.find_first_not_of(' ');
            if (first == std::string::npos) continue;
            auto last = pattern.find_last_not_of(' ');
            entry.patterns.push_back(pattern.substr(first, last - first + 1));
        }
        result.push_back(entry);
    }
    return result;
}

Answer FirstButton(Buttons buttons) {
    switch (buttons) {
    case Buttons::YesNo:
    case Buttons::YesNoCancel: return Answer::Yes;
    case Buttons::SaveDiscardCancel: return Answer::Save;
    case Buttons::Ok:
    case Buttons::OkCancel: break;
    }
    return Answer::Ok;
}

void InstallPopups(Popups* popups) { installed_popups = popups; }

bool HasInstalledPopups() { return installed_popups != nullptr; }

Popups& CurrentPopups() { return installed_popups ? *installed_popups : silent_popups; }

Answer MessageBox(WindowHandle owner, const std::string& text, const std::string& title,
                  Buttons buttons, Icon icon) {
    if (icon == Icon::Default) return CurrentPopups().ShowMessage(owner, text, title, buttons);
    return CurrentPopups().ShowMessageWithIcon(owner, text, title, buttons, icon);
}

FileChoice FileDialog(WindowHandle owner, const FileRequest& request) {
    FileChoice choice = CurrentPopups().ChooseFiles(owner, request);
    // An accepted choice without paths counts as cancelled, so front() below has an element to
    // give.
    if (!choice.ok || choice.paths.empty()) return FileChoice{};
    std::error_code error;
    for (std::string& path : choice.paths) {
        // Relative paths have to be resolved here, before the current folder changes below.
        fs::path chosen = fs::absolute(fs::path(path), error);
        if (error) chosen = fs::path(path);
        // Only the last path component is searched for a dot: with the extension "ini", "/a.b/run"
        // becomes "/a.b/run.ini", while "run.v2" keeps its name.
        if (request.kind == FileRequest::Kind::Save && !request.defaultExtension.empty() &&
            chosen.filename().string().find('.') == std::string::npos) {
            chosen += "." + request.defaultExtension;
        }
        path = chosen.string();
    }
    fs::path folder = fs::path(choice.paths.front()).parent_path();
    // A failure here is ignored and the choice is still returned.
    if (!folder.empty()) fs::current_path(folder, error);
    return choice;
}

bool BrowseForFolder(const std::string& title, const std::string& preselect,
                     std::string& chosen) {
    return CurrentPopups().BrowseFolder(title, preselect, chosen);
}

}  // namespace orvi::platform
