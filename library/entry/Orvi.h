// The exported entry points of the library Orvi and its application object.
//
// Each call runs on the caller's thread, shows the parameter dialog modally
// (or runs the whole map directly) and returns 0 when it is done.
#pragma once

#include "platform/Window.h"

class QWidget;

// The parameter dialog on the parameter file used last ("Settings"/"Recent").
int Orvi();
// The parameter dialog on filename (prompt non-zero), or the whole-map run of
// that file without any dialog (prompt 0). A null filename takes the file used
// last and always shows the dialog.
int launchIDA(const char* filename = nullptr, int prompt = 1);
// Fixed test runs: the dialog on "Cam.ini" (in the folder fixed when the
// library is built), then the mean-profile test (2) or the test at picked
// pixels (3); the dialog on the defaults, then the whole-map run or the
// display of a single image (4). The arguments are not used.
int launchIDA2(const char* unused = nullptr, orvi::platform::WindowHandle parent = nullptr);
int launchIDA3(const char* unused = nullptr, orvi::platform::WindowHandle parent = nullptr);
int launchIDA4(const char* unused = nullptr, orvi::platform::WindowHandle parent = nullptr);

// The version block of the library: file and product version the project's
// version (1.0.0.1),
// description "Orvi DLL", internal name "Orvi", file name "Orvi.DLL".
struct OrviVersionInfo {
    const char* fileVersion;
    const char* productVersion;
    const char* fileDescription;
    const char* internalName;
    const char* originalFileName;
};
const OrviVersionInfo& OrviVersion();

// The library's application object: it brings up the windowing system on the
// first call, opens the settings store (once), switches the dialog colours
// around graph windows and shows the about box.
class COrviApp {
public:
    static COrviApp& Instance();

    // Creates the QApplication when the calling program has none and installs
    // the desktop services (entry/DesktopServices.h). Done once; later calls
    // do nothing.
    void PrepareWindows();
    // The per-user store under the company key: from now on the library reads
    // and writes "Settings" there. Before, the per-application store is used.
    void OpenSettingsStore();
    bool SettingsStoreOpen() const { return settingsOpen_; }

    // Dialog backgrounds black (and their text black) while a graph window is
    // made, light grey (192, 192, 192) with black text afterwards.
    static void DarkDialogColours();
    static void NormalDialogColours();
    static void ShowAbout(QWidget* parent);

    // The folder of "Cam.ini" for launchIDA2 and launchIDA3 (empty: the
    // current folder), and the full name used.
    static const char* CamIniFolder();
    static const char* CamIniPath();

private:
    COrviApp() = default;
    bool windowsReady_ = false;
    bool settingsOpen_ = false;
};

// The operations other parts reach through process-wide pointers: the entry
// points open the settings store, the plotting code switches the colours.
extern void (*OpenSettingsStoreHook)();
