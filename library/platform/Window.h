// The platform layer's window handle. Core code passes windows around (owners
// of popups, the window a progress dialog disables) without knowing what they
// are: the qt backend stores a QWidget* in it, the headless backend none.
#pragma once

namespace orvi::platform {

class NativeWindow;  // never defined: a handle is only passed on
using WindowHandle = NativeWindow*;

}  // namespace orvi::platform
