// The about box "About Orvi" (dialog 100).
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class DlgAbout100;
}

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    // Shows the box modally.
    static void Show(QWidget* parent);

private:
    std::unique_ptr<Ui::DlgAbout100> ui_;
};
