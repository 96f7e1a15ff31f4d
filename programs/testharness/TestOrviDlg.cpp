/*
 * Builds the harness dialog from its generated form and wires each button to a launchIDA call with
 * fixed arguments.
 */
#include "TestOrviDlg.h"

#include "entry/Orvi.h"
#include "ui_AboutTestOrvi100.h"
#include "ui_TestOrvi102.h"

#include <QVBoxLayout>

CTestOrviDlg::CTestOrviDlg(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TestOrvi102>()) {
    ui_->setupUi(this);
    // Must follow setupUi, which creates the menu bar.
    layout()->setMenuBar(ui_->menuBarWindow);
    const QIcon icon(":/testorvi/Icon128.png");
    setWindowIcon(icon);
    connect(ui_->actionAbout, &QAction::triggered, this, &CTestOrviDlg::ShowAbout);
    // Each button calls the library and ignores its result; the harness stays.
    connect(ui_->orviButton, &QPushButton::clicked, this, [] { launchIDA(nullptr, 1); });
    connect(ui_->orviCamIniButton, &QPushButton::clicked, this, [] { launchIDA("Cam.ini", 1); });
    connect(ui_->orviCamIniPromptButton, &QPushButton::clicked, this,
            [] { launchIDA("Cam.ini", 1); });
    connect(ui_->orviCamIniNoPromptButton, &QPushButton::clicked, this,
            [] { launchIDA("Cam.ini", 0); });
}

// Defined here because deleting the form through unique_ptr needs its complete type, which the
// header only forward-declares.
CTestOrviDlg::~CTestOrviDlg() = default;

void CTestOrviDlg::ShowAbout() {
    QDialog about(this);
    Ui::AboutTestOrvi100 ui;
    ui.setupUi(&about);
    about.setWindowIcon(windowIcon());
    // Blocks until closed, so the dialog can live on the stack.
    about.exec();
}
