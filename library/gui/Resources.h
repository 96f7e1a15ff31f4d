// The Qt resources of the library (icon 3007, bitmap 3001), linked in from a
// static library: call before using them.
#pragma once

namespace orvi::gui {
void InitResources();
}  // namespace orvi::gui
