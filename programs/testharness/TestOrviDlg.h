// The test harness dialog "TestOrvi" (dialog 102): four buttons that call
// launchIDA with the four usual argument combinations, and the about entry of
// its window menu.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TestOrvi102;
}

class CTestOrviDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTestOrviDlg(QWidget* parent = nullptr);
    ~CTestOrviDlg() override;

    void ShowAbout();

private:
    std::unique_ptr<Ui::TestOrvi102> ui_;
};
