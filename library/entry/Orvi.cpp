/*
 * Gives a calling program its entry points and holds the one application object they share. An
 * entry that shows the dialog prepares the windows first, runs the dialog modally and reads the
 * parameter set back. Orvi and launchIDA then remember the set's file name, while the fixed test
 * runs load the listed images and work on them directly. Two flags in COrviApp keep the set-up
 * steps from running twice, whichever entry is called first.
 */
#include "entry/Orvi.h"

#include "entry/DesktopServices.h"
#include "gui/DlgAbout.h"
#include "gui/ParamDlg.h"
#include "imagelist/ImageList.h"
#include "maps/IDAmap.h"
#include "entry/RunCommands.h"
#include "maps/TimeSerieMap.h"
#include "params/WorkingFolderScope.h"
#include "params/WorkFolder.h"
#include "platform/Popups.h"
#include "platform/Settings.h"
#include "platform/qt/QtPlatform.h"
#include "platform/qt/QtSettings.h"
#include "progress/DialogProgress.h"
#include "progress/ProgDlg.h"
#include "resources/Version.h"
#include "trace/TraceStream.h"

#include <QApplication>
#include <QMessageBox>
#include <QPalette>
#include <cstdlib>
#include <memory>
#include <string>

#ifndef ORVI_CAM_INI_DIR
#define ORVI_CAM_INI_DIR ""
#endif

namespace {

constexpr const char* kSection = "Settings";
constexpr const char* kRecent = "Recent";

void OpenStore() { COrviApp::Instance().OpenSettingsStore(); }

// The parameter file remembered as "Recent": by its absolute name, so that a
// program started in another folder opens the same file.
std::string RecentName(const ParamSet& set) {
    // "New" is also the fallback when nothing is stored, so it is kept as it is; made absolute, it
    // would no longer match that name.
    return set.FileName == "New" ? set.FileName : AbsoluteName(set.FileName);
}

// Process All points with the per-pixel text as the Run menu's check item
// says.
int ProcessAllPointsFromDialog(ParamSet* params) {
    orvi::run::RunOptions options;
    // Read when the command starts, so a change of the check item counts from the next run on.
    options.pixelTrace = CParamDlg::PixelTraceSetting();
    return ProcessAllPoints(params, options);
}

// Must come before DoModal, since the commands are started from the open dialog.
void BindRunCommands(CParamDlg& dialog) {
    dialog.SetRunCommand1(&TestFromFile);
    dialog.SetRunCommand2(&TestOnMean);
    dialog.SetRunCommand3(&TestOnXY);
    dialog.SetRunCommand4(&ProcessAllPointsFromDialog);
}

void SetDialogPalette(const QColor& background, const QColor& text) {
    // Without an application object there is no palette to read or widget to colour.
    if (!QApplication::instance()) return;
    // Starts from the current palette so that just the three roles below change; the class names
    // passed to setPalette limit the change to dialogs and message boxes.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::ButtonText, text);
    QApplication::setPalette(palette, "QDialog");
    QApplication::setPalette(palette, "QMessageBox");
}

// The loading of the fixed test runs under their own progress window (it is
// not CurrentProgDlg, so the trace text does not go there). False when the
// user cancelled and a cancel stops the loading.
bool LoadFixedSeries(TimeSerieMap& series, const ImageList& list, CProgDlg& progress,
                     bool stopOnCancel, const char* warningText, const char* warningTitle) {
    const int n = list.GetCount();
    progress.Create(nullptr);
    progress.SetPos(0);
    for (int i = 0; i < n; ++i) {
        // The position is the number of images already added: with 5 images it runs from 0 to 4.
        progress.SetPos(i);
        series.AddMap(ImageOpenName(series.params, list.GetOpenName(i)));
        progress.CheckCancelButton();
        // Tested after the image is added, so a load cancelled at i = 2 leaves three AddMap calls
        // done. With stopOnCancel false the loop goes through the whole list.
        if (stopOnCancel && progress.cancelled()) return false;
    }
    if (!series.CheckFormat()) {
        orvi::platform::MessageBox(nullptr, warningText, warningTitle,
                                   orvi::platform::Buttons::OkCancel);
    }
    return true;
}

// Whether windows can be shown: a whole-map run without dialog also works on
// a machine without display, with no progress window.
bool DisplayAvailable() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as absent.
        if (value && *value) return true;
    }
    // An existing application object means the calling program has already started Qt, whatever
    // the environment says.
    return QApplication::instance() != nullptr;
}

// launchIDA2 and launchIDA3.
int FixedTestRun(bool mean) {
    // Comes before the dialog is constructed, because Qt widgets need an existing QApplication.
    COrviApp::Instance().PrepareWindows();
    ParamSet set;
    CParamDlg dialog;
    dialog.LoadParamFile(COrviApp::CamIniPath());
    const int result = dialog.DoModal();
    dialog.GetParams(set);
    // The series and the trace files are those of the set's working folder.
    WorkingFolderScope folder(set);
    // Built after the folder scope, so a relative list name is looked up in the set's working
    // folder.
    ImageList list(set.ListFileName.c_str());
    if (result == IDOK && list.GetCount() > 0) {
        TimeSerieMap series;
        series.params = set;
        {
            // The inner block destroys the loading window before the first test starts.
            auto progress = std::make_unique<CProgDlg>("Loading IDAmap", 0, list.GetCount(), "Map");
            LoadFixedSeries(series, list, *progress, false, kFormatWarningText,
                            kFormatWarningTitle);
        }
        if (mean) {
            // Each call does one whole test and its result says whether to do another, hence the
            // empty body. This loop repeats on exactly 1, the one below on any non-zero result.
            while (series.MeanSignal(&set) == 1) {
            }
        } else {
            while (series.SignalAtPoint(&set) != 0) {
            }
        }
    } else {
        // Reached when the dialog is not confirmed, and also when it is confirmed with an empty
        // list.
        trace_out << "Cancel detect\n";
    }
    return 0;
}

}  // namespace

// The entry points call through this pointer without testing it, so a replacement must be a real
// function, never null.
void (*OpenSettingsStoreHook)() = &OpenStore;

const OrviVersionInfo& OrviVersion() {
    static const OrviVersionInfo version = {ORVI_FILE_VERSION, ORVI_PRODUCT_VERSION,
                                            ORVI_FILE_DESCRIPTION, ORVI_INTERNAL_NAME,
                                            ORVI_ORIGINAL_FILE_NAME};
    return version;
}

COrviApp& COrviApp::Instance() {
    static COrviApp app;
    return app;
}

void COrviApp::PrepareWindows() {
    if (windowsReady_) return;
    // Set before the installation, so a call that comes back here while the services are being
    // installed returns at once instead of recursing.
    windowsReady_ = true;
    InstallDesktopServices();
}

void COrviApp::OpenSettingsStore() {
    if (settingsOpen_) return;
    settingsOpen_ = true;
    // The store is handed over as a unique_ptr; this object keeps just the flag, not the store.
    orvi::platform::InstallSettings(std::make_unique<orvi::platform::qt::QtSettingsStore>(
        orvi::platform::qt::kCompany, orvi::platform::qt::kApplication));
}

void COrviApp::DarkDialogColours() { SetDialogPalette(QColor(0, 0, 0), QColor(0, 0, 0)); }

void COrviApp::NormalDialogColours() {
    SetDialogPalette(QColor(192, 192, 192), QColor(0, 0, 0));
}

void COrviApp::ShowAbout(QWidget* parent) { CAboutDlg::Show(parent); }

const char* COrviApp::CamIniFolder() { return ORVI_CAM_INI_DIR; }

const char* COrviApp::CamIniPath() {
    // Static because the caller gets a pointer into this string, which has to stay valid after the
    // return. A folder "/data/ini" gives "/data/ini/Cam.ini".
    static const std::string path =
        std::string(ORVI_CAM_INI_DIR).empty() ? std::string("Cam.ini")
                                              : std::string(ORVI_CAM_INI_DIR) + "/Cam.ini";
    return path.c_str();
}

int Orvi() {
    // Has to run before "Recent" is read below, otherwise the name would come from the store used
    // before this one.
    OpenSettingsStoreHook();
    COrviApp::Instance().PrepareWindows();
    ParamSet set;
    CParamDlg dialog;
    const std::string recent =
        orvi::platform::CurrentSettings().ReadString(kSection, kRecent, "New");
    // When the load reports failure, the dialog keeps the parameters it was constructed with.
    if (LoadInWorkingFolder(set, recent.c_str())) dialog.SetParams(set);
    BindRunCommands(dialog);
    dialog.DoModal();
    dialog.GetParams(set);
    // Written however the dialog was closed, because the result of DoModal is not looked at.
    orvi::platform::CurrentSettings().WriteString(kSection, kRecent, RecentName(set));
    return 0;
}

int launchIDA(const char* filename, int prompt) {
    OpenSettingsStoreHook();
    // A null filename skips this branch even with prompt 0, so it ends in the dialog.
    if (filename && !prompt) {
        // The whole-map run without any dialog; it stores "Recent" itself.
        if (DisplayAvailable()) COrviApp::Instance().PrepareWindows();
        return RunWholeMap(filename);
    }
    COrviApp::Instance().PrepareWindows();
    ParamSet set;
    if (filename) {
        LoadInWorkingFolder(set, filename);
    } else {
        const std::string recent =
            orvi::platform::CurrentSettings().ReadString(kSection, kRecent, "New");
        LoadInWorkingFolder(set, recent.c_str());
    }
    {
        CParamDlg dialog;
        dialog.SetParams(set);
        BindRunCommands(dialog);
        dialog.DoModal();
        dialog.GetParams(set);
    }
    orvi::platform::CurrentSettings().WriteString(kSection, kRecent, RecentName(set));
    return 0;
}

// The flag picks the test: true the mean profile, false the picked pixels.
int launchIDA2(const char*, orvi::platform::WindowHandle) { return FixedTestRun(true); }

int launchIDA3(const char*, orvi::platform::WindowHandle) { return FixedTestRun(false); }

int launchIDA4(const char*, orvi::platform::WindowHandle) {
    COrviApp::Instance().PrepareWindows();
    ParamSet set;
    CParamDlg dialog;
    const int result = dialog.DoModal();
    dialog.GetParams(set);
    WorkingFolderScope folder(set);
    ImageList list(set.ListFileName.c_str());
    const int n = list.GetCount();
    // Two or more images go to the whole-map run, a single one is displayed, and an empty list
    // ends like a cancelled dialog.
    if (result == IDOK && n > 1) {
        TimeSerieMap series;
        series.params = set;
        // The whole map runs while the loading window is still open. Here the
        // texts of the warning come the other way round.
        auto progress = std::make_unique<CProgDlg>("Loading IDAmap", 0, n, "Map");
        // Here a cancel stops the loading, and the run is then skipped; the entry still returns 0.
        if (LoadFixedSeries(series, list, *progress, true, kFormatWarningTitle,
                            kFormatWarningText)) {
            // Declared outside the options because they hold only its address; it must live until
            // Run returns.
            DialogProgress runProgress;
            orvi::run::RunOptions options;
            options.progress = &runProgress;
            options.resultFormat = ResultFormatOf(set);
            series.Run(options);
        }
    } else if (result == IDOK && n == 1) {
        // A single image is opened on its own, without a series, so neither the format check nor
        // the loading window applies.
        const std::string name = ImageOpenName(set, list.GetOpenName(0));
        trace_out << name << "\n";
        IDAmap map(name.c_str(), nullptr);
        map.plot();
    } else {
        trace_out << "Cancel detect\n";
    }
    return 0;
}
