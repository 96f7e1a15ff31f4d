/*
 * Connects the desktop program's windows, displays and commands to the hooks through which other
 * units reach them, once per process.
 */
#include "entry/DesktopServices.h"

#include "entry/Orvi.h"
#include "gui/ParamDlg.h"
#include "gui/ProgressWindow.h"
#include "entry/RunCommands.h"
#include "platform/qt/QtPlatform.h"
#include "plot/Figure.h"
#include "plot/MapDisplay.h"
#include "entry/ShowResults.h"
#include "plot/SignalDisplay.h"
#include "plot/qt/QtWinGraph.h"
#include "trace/TraceStream.h"

void InstallDesktopServices() {
    static bool installed = false;
    if (installed) return;
    // Set before the installing starts, so a call made from within one of the steps returns at
    // once instead of installing twice.
    installed = true;
    IgnoreFileSizeSignal();  // a trace file over a size limit is reported, not fatal
    orvi::platform::qt::InstallQtPlatform();
    InstallProgressWindows();
    orvi::plot::qt::InstallQtGraphWindows();
    InstallSignalDisplay();
    InstallMapDisplay();
    // The hooks are plain function pointers to static members, so no COrviApp object is needed to
    // call them.
    PlotHooks hooks;
    hooks.dark_dialog_colours = &COrviApp::DarkDialogColours;
    hooks.normal_dialog_colours = &COrviApp::NormalDialogColours;
    InstallPlotHooks(hooks);
    CParamDlg::SetPointTestCommand(&TestOnXY);
    CParamDlg::SetShowResultsCommand(&ShowResults);
}
