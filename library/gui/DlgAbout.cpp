#include "gui/DlgAbout.h"

#include "gui/Resources.h"
#include "ui_DlgAbout100.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::DlgAbout100>()) {
    orvi::gui::InitResources();
    ui_->setupUi(this);
    setWindowIcon(QIcon(":/orvi/Icon3007.png"));
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::Show(QWidget* parent) {
    CAboutDlg box(parent);
    box.exec();
}
