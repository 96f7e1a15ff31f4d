// What the desktop programs connect at start-up, in one place: the Qt popups
// and event pumping, the progress windows, the graph windows, the displays of
// the detection test and of IDA maps, the dialog colours switched around graph
// windows, and the point test of the parameter dialog's Run menu.
#pragma once

// Installs every hook and factory of the desktop programs (creating the
// QApplication when the program has none). Done once; later calls do
// nothing. Popups and ui hooks that a test installed first stay in place.
void InstallDesktopServices();
