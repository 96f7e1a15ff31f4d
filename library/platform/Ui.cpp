/*
 * Forwards message pumping and the wait cursor to the hooks installed at the moment of the call,
 * falling back on a do-nothing object while none are.
 */
#include "platform/Ui.h"

namespace orvi::platform {

namespace {

class NoUi : public UiHooks {
public:
    void PumpMessages() override {}
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    WindowHandle ActiveWindow() override { return nullptr; }
    bool IsWindowEnabled(WindowHandle) override { return true; }
    void EnableWindow(WindowHandle, bool) override {}
};

NoUi no_ui;
UiHooks* installed_hooks = nullptr;

}  // namespace

void InstallUiHooks(UiHooks* hooks) { installed_hooks = hooks; }

bool HasInstalledUiHooks() { return installed_hooks != nullptr; }

UiHooks& CurrentUiHooks() { return installed_hooks ? *installed_hooks : no_ui; }

void PumpMessages() { CurrentUiHooks().PumpMessages(); }

// Begin and end each look up the hooks, so they balance only if the backend stays installed
// throughout the object's life.
WaitCursor::WaitCursor() { CurrentUiHooks().BeginWaitCursor(); }

WaitCursor::~WaitCursor() { CurrentUiHooks().EndWaitCursor(); }

}  // namespace orvi::platform
