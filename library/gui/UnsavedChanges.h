// The question a dialog asks before it is left with unsaved changes: Save,
// Discard or Cancel (stay in the dialog). Nothing is dropped without the
// user's explicit choice.
#pragma once

#include <QWidget>
#include <string>

enum class LeaveChoice { Save, Discard, Stay };

// Asks whether to save the changes to `what` (for example "the parameter set
// cam.ini") in a message box owned by `owner`.
LeaveChoice AskToSaveChanges(QWidget* owner, const std::string& what);

// The text and title of that message box.
std::string UnsavedChangesText(const std::string& what);
inline constexpr const char* kUnsavedChangesTitle = "Unsaved changes";
