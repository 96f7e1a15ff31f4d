// CParamDlg: the library's main window, a modal dialog that edits one
// ParamSet, loads and saves parameter files, opens the image-list dialog and
// the folder pickers, and starts the run commands from its Run menu.
#pragma once

#include "platform/DialogResults.h"
#include "params/ParamSet.h"
#include "params/SeasonQuantities.h"

#include <QDialog>
#include <QPixmap>
#include <iterator>
#include <memory>
#include <string>

namespace Ui {
class ParamDlg3001;
}
class QTreeWidgetItem;

// A run command: receives the dialog's own set; its result is not used.
using RunCommand = int (*)(ParamSet*);

class CParamDlg : public QDialog {
    Q_OBJECT
public:
    // The result items: one per row of the quantity table, in its order,
    // showing its label and editing its flag, then one per opt-in switch
    // (quality band, second season). The rows that are not opt-in (the first
    // ones) are items of the list "Processing"; the others and the switches
    // items of the list "More quantities".
    static constexpr int kMainResultCount = [] {
        int count = 0;
        while (count < orvi::kSeasonQuantityCount && !orvi::kSeasonQuantityTable[count].optIn) ++count;
        return count;
    }();
    static constexpr int kResultCount =
        orvi::kSeasonQuantityCount + static_cast<int>(std::size(orvi::kOptInSwitches));
    // The first switch's item (the quality band).
    static constexpr int kQualityItem = orvi::kSeasonQuantityCount;
    static constexpr const char* kParamFilter = "Text(*.ini)|*.INI|All Files (*.*)|*.*||";
    static const char* const kHelpText;
    // The Run menu's check item for the per-pixel text of the whole-map run
    // in "stdout.txt", remembered under "Settings" (1 on, 0 off; on when
    // never set). The entry points apply it to Process All points.
    static constexpr const char* kPixelTraceKey = "PixelTrace";
    static constexpr const char* kPixelTraceText = "Pixel trace in stdout.txt";
    static bool PixelTraceSetting();

    explicit CParamDlg(QWidget* parent = nullptr);
    ~CParamDlg() override;

    // Copies every field but Modified into the dialog's set (or out of it).
    void SetParams(const ParamSet& set);
    void GetParams(ParamSet& set) const;
    // Loads a parameter file into the dialog's set; the fields-changed flag is
    // cleared.
    void LoadParamFile(const char* name);
    void SetRunCommand1(RunCommand command) { commands_[0] = command; }
    void SetRunCommand2(RunCommand command) { commands_[1] = command; }
    void SetRunCommand3(RunCommand command) { commands_[2] = command; }
    void SetRunCommand4(RunCommand command) { commands_[3] = command; }
    // "Test on X,Y" works in every dialog, bound or not: the entry points give
    // the command here once.
    static void SetPointTestCommand(RunCommand command);
    // "Show results" (F9 in the Run menu): a result image of a whole-map run
    // with its colour bar, where a picked pixel runs the point test. The
    // entry points give the command once; the item is disabled without one.
    static constexpr const char* kShowResultsText = "Show &results...";
    static void SetShowResultsCommand(RunCommand command);
    class QAction* ShowResultsAction() const { return showResultsAction_; }
    // Runs the "Show results" command on the dialog's set (fields taken).
    void OnShowResults();

    // Opens the dialog (Opening), runs it modally and returns IDOK (Ctrl+Enter)
    // or IDCANCEL (Exit, Ctrl+Q, close box; Esc does not leave the dialog).
    // Enter alone takes the field and moves to the next one. Leaving a modified set asks Save, Discard or
    // Cancel first; Cancel, or a Save that does not happen, keeps the dialog
    // open.
    int DoModal();
    // What DoModal does before the modal loop shows the window; tests drive
    // the dialog from here without a loop.
    void Open();

    // Fills the controls from the set / reads them back into it.
    void PutFields();
    void TakeFields();
    // Copies the check state of result item i into its flag and updates the
    // plateau cut-off controls.
    void ApplyCheck(int i);

    ParamSet& Params() { return params_; }
    const ParamSet& Params() const { return params_; }
    bool FieldsChanged() const { return fieldsChanged_; }
    bool IsResultChecked(int i) const;
    Ui::ParamDlg3001& Controls() { return *ui_; }
    class QAction* PixelTraceAction() const { return pixelTraceAction_; }

public Q_SLOTS:
    // New, Open and Close leave the set shown: a modified one is saved or
    // dropped first (Save, Discard or Cancel).
    void OnFileNew();
    void OnFileOpen();
    // An empty "New" set in place of the parameter file.
    void OnFileClose();
    // True when the set was written.
    bool OnFileSave();
    // True when the user chose a name.
    bool OnFileSaveAs();
    void OnExit();
    void OnOK();
    void OnRun(int slot);  // 1 to 4
    void OnAbout();
    // A short help text in a box.
    void OnHelp();
    void OnBrowseList();
    void OnBrowseImageDir();
    void OnBrowseWorkDir();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void done(int result) override;

private:
    void SetResultChecked(int i, bool checked);
    int32_t& ResultFlag(int i);
    // The list that shows result item i, and the item.
    class QTreeWidget* ResultListOf(int i) const;
    QTreeWidgetItem* ResultItem(int i) const;
    void UpdatePlateauControls();
    void OnSamplingChanged();
    void SetChanged() { fieldsChanged_ = true; }
    // False (and a message box) when the file could not be written.
    bool SaveTo(const std::string& path);
    // Takes the fields; for a modified set asks Save, Discard or Cancel. True
    // when the dialog may end.
    bool ConfirmLeave();
    // The title is the parameter file's full path.
    void SetTitleFromFile(const std::string& path);
    // The defaults under the name "New", unmodified fields.
    void ResetToNew();
    // Names the parameter file by its absolute path.
    void TakeFullName();
    void StorePosition();
    void BrowseFolder(const char* title, class QLineEdit* edit);

    // The "Advanced" group, below the dialog's own fields: the optional
    // settings, empty when not set.
    void AddAdvancedFields();
    void PutAdvancedFields();
    void TakeAdvancedFields();

    std::unique_ptr<Ui::ParamDlg3001> ui_;
    class QLineEdit* maxMissingEdit_ = nullptr;
    class QLineEdit* seasonYearStartEdit_ = nullptr;
    class QLineEdit* seasonYearMarginEdit_ = nullptr;
    class QComboBox* resultFormatBox_ = nullptr;
    ParamSet params_;
    bool fieldsChanged_ = false;
    bool initialised_ = false;
    bool opened_ = false;
    bool positionStored_ = false;
    RunCommand commands_[4] = {nullptr, nullptr, nullptr, nullptr};
    QPixmap stateImages_[2];
    class QAction* pixelTraceAction_ = nullptr;
    class QAction* showResultsAction_ = nullptr;
};
