/*
 * Asks in a message box whether changes should be saved before a dialog is left, and reduces the
 * platform's answers to save, discard or stay.
 */
#include "gui/UnsavedChanges.h"

#include "platform/Popups.h"
#include "platform/qt/QtWindow.h"

std::string UnsavedChangesText(const std::string& what) {
    return "Save the changes to " + what + " before closing?";
}

LeaveChoice AskToSaveChanges(QWidget* owner, const std::string& what) {
    using orvi::platform::Answer;
    const Answer answer =
        orvi::platform::MessageBox(orvi::platform::qt::ToHandle(owner), UnsavedChangesText(what),
                                   kUnsavedChangesTitle,
                                   orvi::platform::Buttons::SaveDiscardCancel);
    // Yes and Ok count as Save, No as Discard; Cancel leaves the switch and ends in Stay.
    switch (answer) {
    case Answer::Save:
    case Answer::Yes:
    case Answer::Ok: return LeaveChoice::Save;
    case Answer::Discard:
    case Answer::No: return LeaveChoice::Discard;
    case Answer::Cancel: break;
    }
    return LeaveChoice::Stay;
}
