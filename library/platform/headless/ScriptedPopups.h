// Popups answered from a script, for tests and for runs without a display.
// Every call is recorded; answers are taken from per-kind queues in order. A
// call with no answer queued gets the default (first button, or Cancel for
// file and folder dialogs) and is counted in Unanswered().
#pragma once

#include "platform/Popups.h"
#include "platform/Ui.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace orvi::platform::headless {

struct PopupCall {
    enum class Kind { Message, File, Folder };
    Kind kind = Kind::Message;
    WindowHandle owner = nullptr;
    std::string text;   // message text, or the folder browser's title
    std::string title;  // message title, or the folder to preselect
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::Default;  // message boxes
    FileRequest request;  // file dialogs
};

class ScriptedPopups : public Popups {
public:
    // Installs itself as the current popups; the destructor restores the
    // previous backend.
    ScriptedPopups();
    ~ScriptedPopups() override;
    ScriptedPopups(const ScriptedPopups&) = delete;
    ScriptedPopups& operator=(const ScriptedPopups&) = delete;

    void AnswerMessage(Answer answer) { messages_.push_back(answer); }
    // The dialog ends with OK and these paths (relative ones are taken from
    // the current folder).
    void ChooseFiles(std::vector<std::string> paths);
    void CancelFileDialog() { files_.push_back(FileChoice{}); }
    void ChooseFolder(std::string folder) { folders_.push_back({true, std::move(folder)}); }
    void CancelFolder() { folders_.push_back({false, {}}); }

    // Called at every popup before it is answered (the popup is "open").
    std::function<void(const PopupCall&)> on_call;

    const std::vector<PopupCall>& Calls() const { return calls_; }
    std::vector<PopupCall> MessageCalls() const;
    int Unanswered() const { return unanswered_; }
    // True when every queued answer was used.
    bool AllAnswersUsed() const {
        return messages_.empty() && files_.empty() && folders_.empty();
    }

    Answer ShowMessage(WindowHandle owner, const std::string& text, const std::string& title,
                       Buttons buttons) override;
    Answer ShowMessageWithIcon(WindowHandle owner, const std::string& text, const std::string& title,
                               Buttons buttons, Icon icon) override;
    FileChoice ChooseFiles(WindowHandle owner, const FileRequest& request) override;
    bool BrowseFolder(const std::string& title, const std::string& preselect,
                      std::string& chosen) override;

private:
    struct FolderAnswer {
        bool ok;
        std::string folder;
    };
    void Record(PopupCall call);

    std::deque<Answer> messages_;
    std::deque<FileChoice> files_;
    std::deque<FolderAnswer> folders_;
    std::vector<PopupCall> calls_;
    int unanswered_ = 0;
    Popups* previous_ = nullptr;
};

// Ui hooks without windows: pumping calls on_pump (a test presses Cancel
// there), the wait cursor is counted, windows are enabled and disabled in a
// table so tests can check that a dialog gives its owner back.
class ScriptedUi : public UiHooks {
public:
    ScriptedUi();
    ~ScriptedUi() override;
    ScriptedUi(const ScriptedUi&) = delete;
    ScriptedUi& operator=(const ScriptedUi&) = delete;

    std::function<void()> on_pump;
    WindowHandle active = nullptr;
    int pumps = 0;
    int wait_depth = 0;
    int wait_count = 0;

    void PumpMessages() override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    WindowHandle ActiveWindow() override { return active; }
    bool IsWindowEnabled(WindowHandle window) override;
    void EnableWindow(WindowHandle window, bool enable) override;

private:
    std::vector<WindowHandle> disabled_;
    UiHooks* previous_ = nullptr;
};

}  // namespace orvi::platform::headless
