// Conversions between the platform layer's window handle and Qt widgets.
#pragma once

#include "platform/Window.h"

#include <QWidget>

namespace orvi::platform::qt {

inline QWidget* ToWidget(WindowHandle window) { return reinterpret_cast<QWidget*>(window); }
inline WindowHandle ToHandle(QWidget* widget) { return reinterpret_cast<WindowHandle>(widget); }

}  // namespace orvi::platform::qt
