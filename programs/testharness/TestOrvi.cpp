// TestOrvi: the test harness of the library Orvi. Shows its dialog modally and
// ends when it is closed.
#include "TestOrviDlg.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Q_INIT_RESOURCE(TestOrvi);  // the icon, from the dialog's static library
    CTestOrviDlg dialog;
    dialog.exec();
    return 0;
}
