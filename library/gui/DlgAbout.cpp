#include "gui/DlgAbout.h"

#include "gui/Resources.h"
#include "version/Version.h"
#include "ui_DlgAbout100.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::DlgAbout100>()) {
    orvi::gui::InitResources();
    ui_->setupUi(this);
    setWindowIcon(QIcon(":/orvi/Icon3007.png"));
    // The build's version under the box's own line: what a user quotes in a report.
    ui_->labelBuild->setText(QString::fromStdString("Version " + orvi::VersionText()));
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::Show(QWidget* parent) {
    CAboutDlg box(parent);
    box.exec();
}
