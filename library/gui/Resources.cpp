#include "gui/Resources.h"

#include <QtCore/qglobal.h>
#include <QDir>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitOrviResources() { Q_INIT_RESOURCE(Orvi); }

namespace orvi::gui {
void InitResources() {
    static bool done = false;
    if (!done) {
        InitOrviResources();
        done = true;
    }
}
}  // namespace orvi::gui
