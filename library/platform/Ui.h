// The parts of the windowing system that long work and windows use without
// showing anything themselves: message pumping, the wait cursor, the active
// window and enabling or disabling a window.
#pragma once

#include "platform/Window.h"

namespace orvi::platform {

class UiHooks {
public:
    virtual ~UiHooks() = default;
    // Handles every pending window event (repaint, button clicks) and returns.
    virtual void PumpMessages() = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // The window that owns a new dialog opened without an owner, or null.
    virtual WindowHandle ActiveWindow() = 0;
    virtual bool IsWindowEnabled(WindowHandle window) = 0;
    virtual void EnableWindow(WindowHandle window, bool enable) = 0;
};

// Installs the backend (null: the built-in one, which does nothing and has no
// windows). The caller keeps ownership.
void InstallUiHooks(UiHooks* hooks);
UiHooks& CurrentUiHooks();
bool HasInstalledUiHooks();

void PumpMessages();

// The wait cursor for the lifetime of the object; nests.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace orvi::platform
