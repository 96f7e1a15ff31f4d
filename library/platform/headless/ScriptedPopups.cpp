/*
 * Stands in for the popup and window backends by installing itself on construction and putting the
 * earlier one back on destruction. A popup call is first recorded and shown to on_call, then takes
 * the front answer of its queue or a default. The hooks object keeps counters and a list of
 * disabled windows instead of touching real ones.
 */
#include "platform/headless/ScriptedPopups.h"

#include <algorithm>

namespace orvi::platform::headless {

ScriptedPopups::ScriptedPopups()
    : previous_(HasInstalledPopups() ? &CurrentPopups() : nullptr) {
    InstallPopups(this);
}

ScriptedPopups::~ScriptedPopups() {
    // A backend installed later and still current is left in place, so nested objects should be
    // destroyed in reverse order.
    if (&CurrentPopups() == this) InstallPopups(previous_);
}

void ScriptedPopups::ChooseFiles(std::vector<std::string> paths) {
    FileChoice choice;
    choice.ok = true;
    choice.paths = std::move(paths);
    files_.push_back(choice);
}

std::vector<PopupCall> ScriptedPopups::MessageCalls() const {
    std::vector<PopupCall> result;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(result),
                 [](const PopupCall& c) { return c.kind == PopupCall::Kind::Message; });
    return result;
}

void ScriptedPopups::Record(PopupCall call) {
    calls_.push_back(call);
    // Runs before the answer queue is looked at, so the callback can still queue the answer to
    // this very popup. Its argument refers into calls_ and holds only until the next popup is
    // recorded.
    if (on_call) on_call(calls_.back());
}

Answer ScriptedPopups::ShowMessage(WindowHandle owner, const std::string& text,
                                   const std::string& title, Buttons buttons) {
    return ShowMessageWithIcon(owner, text, title, buttons, Icon::Default);
}

Answer ScriptedPopups::ShowMessageWithIcon(WindowHandle owner, const std::string& text,
                                           const std::string& title, Buttons buttons, Icon icon) {
    PopupCall call;
    call.icon = icon;
    call.kind = PopupCall::Kind::Message;
    call.owner = owner;
    call.text = text;
    call.title = title;
    call.buttons = buttons;
    Record(call);
    if (messages_.empty()) {
        ++unanswered_;
        return FirstButton(buttons);
    }
    Answer answer = messages_.front();
    messages_.pop_front();
    return answer;
}

FileChoice ScriptedPopups::ChooseFiles(WindowHandle owner, const FileRequest& request) {
    PopupCall call;
    call.kind = PopupCall::Kind::File;
    call.owner = owner;
    call.request = request;
    Record(call);
    if (files_.empty()) {
        ++unanswered_;
        return {};
    }
    FileChoice choice = files_.front();
    files_.pop_front();
    return choice;
}

bool ScriptedPopups::BrowseFolder(const std::string& title, const std::string& preselect,
                                  std::string& chosen) {
    PopupCall call;
    call.kind = PopupCall::Kind::Folder;
    call.text = title;
    call.title = preselect;
    Record(call);
    if (folders_.empty()) {
        ++unanswered_;
        return false;
    }
    FolderAnswer answer = folders_.front();
    folders_.pop_front();
    // On a cancel the caller's string keeps its old value.
    if (answer.ok) chosen = answer.folder;
    return answer.ok;
}

// With nothing installed CurrentUiHooks() returns the built-in object, so null is kept instead and
// the destructor brings back the uninstalled state.
ScriptedUi::ScriptedUi() : previous_(HasInstalledUiHooks() ? &CurrentUiHooks() : nullptr) {
    InstallUiHooks(this);
}

ScriptedUi::~ScriptedUi() {
    if (&CurrentUiHooks() == this) InstallUiHooks(previous_);
}

void ScriptedUi::PumpMessages() {
    ++pumps;
    if (on_pump) on_pump();
}

void ScriptedUi::BeginWaitCursor() {
    ++wait_depth;
    ++wait_count;
}

void ScriptedUi::EndWaitCursor() {
    // An end without a begin leaves the depth at 0; wait_count only grows.
    if (wait_depth > 0) --wait_depth;
}

bool ScriptedUi::IsWindowEnabled(WindowHandle window) {
    return std::find(disabled_.begin(), disabled_.end(), window) == disabled_.end();
}

void ScriptedUi::EnableWindow(WindowHandle window, bool enable) {
    // A window is listed at most once, so one enable undoes several disables in a row.
    auto it = std::find(disabled_.begin(), disabled_.end(), window);
    if (enable && it != disabled_.end()) disabled_.erase(it);
    if (!enable && it == disabled_.end()) disabled_.push_back(window);
}

}  // namespace orvi::platform::headless
