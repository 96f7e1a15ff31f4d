/*
 * Edits one parameter set in a modal window, loads and saves it, and hands it to the run commands.
 * The set lives in params_ and is mirrored in the controls: PutFields copies it out, TakeFields
 * copies it back, and typing only raises fieldsChanged_ until a run, a save or leaving needs the
 * values. fieldsChanged_ therefore means that the controls are ahead of params_, while
 * params_.Modified means that params_ is ahead of its file. Open sets the ranges and builds the
 * result items before it fills the fields, since both are needed for that. New, Open, Close and
 * both ways out first pass ConfirmLeave, and the window closes through done, which stores its
 * position.
 */
#include "gui/ParamDlg.h"

#include "gui/DirDialog.h"
#include "gui/DlgAbout.h"
#include "gui/DlgFile.h"
#include "gui/Resources.h"
#include "gui/UnsavedChanges.h"
#include "params/Path.h"
#include "params/WorkFolder.h"
#include "params/WorkingFolderScope.h"
#include "platform/Popups.h"
#include "platform/Settings.h"
#include "platform/qt/QtWindow.h"
#include "trace/TraceStream.h"
#include "ui_ParamDlg3001.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QGroupBox>
#include <QRegularExpressionValidator>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <cerrno>
#include <cfloat>
#include <cstring>
#include <limits>

namespace {

// Shared by every dialog of the process and null until set. When set, it takes the place of the
// command bound to slot 3 in OnRun.
RunCommand point_test_command = nullptr;
// The constructor enables the menu action by this pointer, so it has to be set before the dialog
// is built; set later, it leaves the action greyed.
RunCommand show_results_command = nullptr;

// The real fields accept the single-precision range.
constexpr double kFloatMax = std::numeric_limits<float>::max();

// A date that is not ok becomes a null QDate. The month and day types convert only explicitly to
// unsigned, hence the double casts.
QDate ToQDate(const CalendarDate& date) {
    if (!date.ok()) return QDate();
    return QDate(static_cast<int>(date.year()), static_cast<int>(unsigned(date.month())),
                 static_cast<int>(unsigned(date.day())));
}

// The reverse of ToQDate: an invalid QDate becomes a default CalendarDate, so no invalid year,
// month or day is passed on.
CalendarDate FromQDate(const QDate& date) {
    if (!date.isValid()) return CalendarDate{};
    return CalendarDate{std::chrono::year(date.year()),
                        std::chrono::month(static_cast<unsigned>(date.month())),
                        std::chrono::day(static_cast<unsigned>(date.day()))};
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Builds the parts that do not depend on the set. Ranges, result items and field contents wait for
// Open.
CParamDlg::CParamDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::ParamDlg3001>()) {
    orvi::gui::InitResources();
    ui_->setupUi(this);
    // A QDialog has no menu bar of its own as a main window has; the layout reserves the room for
    // it above the other controls.
    layout()->setMenuBar(ui_->menuBar);
    setWindowIcon(QIcon(":/orvi/Icon3007.png"));
    // The state images: an empty and a ticked box, red is transparent.
    QPixmap bitmap(":/orvi/Bitmap3001.png");
    bitmap.setMask(bitmap.createMaskFromColor(QColor(255, 0, 0)));
    // Index 0 is the empty box, the left 16 pixels of the bitmap, and index 1 the ticked one
    // beside it. SetResultChecked picks the image by this order.
    stateImages_[0] = bitmap.copy(0, 0, 16, 16);
    stateImages_[1] = bitmap.copy(16, 0, 16, 16);

    Ui::ParamDlg3001& ui = *ui_;
    connect(ui.actionNew, &QAction::triggered, this, &CParamDlg::OnFileNew);
    connect(ui.actionOpen, &QAction::triggered, this, &CParamDlg::OnFileOpen);
    connect(ui.actionClose, &QAction::triggered, this, &CParamDlg::OnFileClose);
    connect(ui.actionHelp, &QAction::triggered, this, &CParamDlg::OnHelp);
    connect(ui.actionSave, &QAction::triggered, this, &CParamDlg::OnFileSave);
    connect(ui.actionSaveAs, &QAction::triggered, this, [this] { OnFileSaveAs(); });
    connect(ui.actionExit, &QAction::triggered, this, &CParamDlg::OnExit);
    // The numbers 1 to 4 are the slots of OnRun, one above the index in commands_.
    connect(ui.actionTestFromFile, &QAction::triggered, this, [this] { OnRun(1); });
    connect(ui.actionTestOnMean, &QAction::triggered, this, [this] { OnRun(2); });
    connect(ui.actionTestOnXY, &QAction::triggered, this, [this] { OnRun(3); });
    connect(ui.actionProcessAllPoints, &QAction::triggered, this, [this] { OnRun(4); });
    connect(ui.actionAbout, &QAction::triggered, this, &CParamDlg::OnAbout);
    connect(ui.listFileButton, &QPushButton::clicked, this, &CParamDlg::OnBrowseList);
    connect(ui.imageDirButton, &QPushButton::clicked, this, &CParamDlg::OnBrowseImageDir);
    connect(ui.workDirButton, &QPushButton::clicked, this, &CParamDlg::OnBrowseWorkDir);

    // The keys of the menu commands, shown in the menus.
    ui.actionNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    ui.actionOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    ui.actionSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    ui.actionSaveAs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    ui.actionExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    ui.actionTestFromFile->setShortcut(QKeySequence(Qt::Key_F5));
    ui.actionTestOnMean->setShortcut(QKeySequence(Qt::Key_F6));
    ui.actionTestOnXY->setShortcut(QKeySequence(Qt::Key_F7));
    ui.actionProcessAllPoints->setShortcut(QKeySequence(Qt::Key_F8));
    ui.actionHelp->setShortcut(QKeySequence(Qt::Key_F1));

    // The result images of a whole-map run, after it or on earlier results.
    showResultsAction_ = new QAction(kShowResultsText, this);
    showResultsAction_->setShortcut(QKeySequence(Qt::Key_F9));
    showResultsAction_->setEnabled(show_results_command != nullptr);
    ui.menuRun->addAction(showResultsAction_);
    connect(showResultsAction_, &QAction::triggered, this, &CParamDlg::OnShowResults);

    // A whole map of 1500 x 1500 pixels writes about 100 MB of per-pixel
    // text: the user may turn it off, for this and later sessions.
    pixelTraceAction_ = new QAction(kPixelTraceText, this);
    pixelTraceAction_->setCheckable(true);
    // Set before toggled is connected, so that showing the stored choice does not write it back to
    // the settings.
    pixelTraceAction_->setChecked(PixelTraceSetting());
    ui.menuRun->addSeparator();
    ui.menuRun->addAction(pixelTraceAction_);
    connect(pixelTraceAction_, &QAction::toggled, this, [](bool on) {
        orvi::platform::CurrentSettings().WriteInt("Settings", kPixelTraceKey, on ? 1 : 0);
    });

    // Watched controls: a change sets the fields-changed flag, so that every
    // field typed into is taken and leaving asks first.
    for (QLineEdit* edit : {static_cast<QLineEdit*>(ui.missingValueEdit),
                            static_cast<QLineEdit*>(ui.thresholdBeginEdit),
                            static_cast<QLineEdit*>(ui.thresholdEndEdit),
                            static_cast<QLineEdit*>(ui.humpampMinEdit), ui.listFileEdit,
                            ui.genericNameEdit, ui.imageDirEdit, ui.workDirEdit}) {
        // textChanged also fires when the program sets a text, not just on typing. That is why
        // PutFields clears fieldsChanged_ after its last control.
        connect(edit, &QLineEdit::textChanged, this, [this] { SetChanged(); });
    }
    for (QSpinBox* spin : {ui.smoothWinSpin, ui.seasonBeginSpin, ui.seasonEndSpin,
                           ui.growthTimeMinSpin, ui.growthTimeMaxSpin, ui.dayOfImageSpin,
                           ui.lowerDaysSpin, ui.plateauCutOffSpin}) {
        // textChanged reports a key as it is typed, perhaps before the spin box has settled its
        // value; TakeFields calls interpretText for the same reason.
        connect(spin, &QSpinBox::textChanged, this, [this] { SetChanged(); });
    }
    // The sampling period has its own handler because it also limits the offset in dayOfImageSpin.
    connect(ui.sampleRateSpin, &QSpinBox::textChanged, this, [this] { OnSamplingChanged(); });
    connect(ui.initialDateEdit, &QDateEdit::dateChanged, this, [this] { SetChanged(); });
    AddAdvancedFields();

    for (QTreeWidget* list : {ui.resultList, ui.moreList}) {
        // Mouse presses arrive at the viewport and keys at the list itself, so the filter has to
        // sit on both.
        list->viewport()->installEventFilter(this);
        list->installEventFilter(this);
    }
    // Push buttons in a QDialog are auto-default and would be candidates for Enter, which
    // keyPressEvent uses to move to the next field.
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
}

CParamDlg::~CParamDlg() = default;

// Adds the optional settings below the designed controls. The group is a child of the dialog and
// the edits and the box are children of the group, so Qt deletes them and the member pointers own
// nothing.
void CParamDlg::AddAdvancedFields() {
    auto* group = new QGroupBox(tr("Advanced"), this);
    group->setObjectName("advancedGroup");
    auto* form = new QFormLayout(group);
    // Makes one labelled edit and watches it. The helper captures locals by reference and is
    // called only within this method; the connected lambda outlives it and so captures nothing but
    // this.
    auto field = [&](const char* name, const char* label, const char* pattern, const char* tip) {
        auto* edit = new QLineEdit(group);
        edit->setObjectName(name);
        // The pattern limits the form of the text, not its value: "13-" fits the month-and-day
        // pattern and "400" the margin pattern. TakeAdvancedFields decides what such a text is
        // worth.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
        edit->setPlaceholderText(tr("not set"));
        edit->setToolTip(tr(tip));
        form->addRow(tr(label), edit);
        connect(edit, &QLineEdit::textChanged, this, [this] { SetChanged(); });
        return edit;
    };
    maxMissingEdit_ = field("maxMissingEdit", "Most missing dates (count or %):", "^(\\d{1,9}%?)?$",
                            "A profile with more missing dates is not processed (default 3)");
    seasonYearStartEdit_ = field("seasonYearStartEdit", "Season-year start (MM-DD):", "^(\\d{0,2}(-\\d{0,2})?)?$",
                                 "Month and day a season-year begins");
    seasonYearMarginEdit_ = field("seasonYearMarginEdit", "Season-year margin (days):", "^\\d{0,3}$",
                                  "Days of the neighbouring season-years a season-year takes in");
    // The item's data is the setting's value.
    resultFormatBox_ = new QComboBox(group);
    resultFormatBox_->setObjectName("resultFormatBox");
    // The first item is also the fallback of PutAdvancedFields for a value that is not in the box,
    // so "not set" has to stay at index 0.
    resultFormatBox_->addItem(tr("not set"), kResultFormatDefault);
    resultFormatBox_->addItem(tr("IDA"), kResultFormatIda);
    resultFormatBox_->addItem(tr("GeoTIFF"), kResultFormatGTiff);
    resultFormatBox_->addItem(tr("COG"), kResultFormatCog);
    resultFormatBox_->addItem(tr("NetCDF"), kResultFormatNetCdf);
    resultFormatBox_->setToolTip(tr("The format of the results of Process All points (not set: IDA for IDA "
                                     "images, GeoTIFF otherwise; COG: cloud-optimised GeoTIFF; NetCDF: one "
                                     "file of every result)"));
    form->addRow(tr("Result format:"), resultFormatBox_);
    // Connected after the items are added, because the first item added changes the current index
    // and would raise the flag.
    connect(resultFormatBox_, &QComboBox::currentIndexChanged, this, [this] { SetChanged(); });
    layout()->addWidget(group);
}

// Shows an unset value as an empty field, so that the placeholder "not set" appears. A negative
// margin is the unset one; 0 is a real margin and is shown as "0".
void CParamDlg::PutAdvancedFields() {
    maxMissingEdit_->setText(Q(MaxMissingText(params_)));
    seasonYearStartEdit_->setText(Q(SeasonYearStartText(params_)));
    seasonYearMarginEdit_->setText(params_.SeasonYearMargin < 0 ? QString() : QString::number(params_.SeasonYearMargin));
    const int format = resultFormatBox_->findData(params_.ResultFormat);
    // findData gives -1 for a format the box does not offer. The box then shows "not set", and the
    // next TakeFields stores that default in place of the unknown value.
    resultFormatBox_->setCurrentIndex(format < 0 ? 0 : format);
}

// An empty field unsets its setting; a text that is not a setting's value
// leaves the setting unset too.
void CParamDlg::TakeAdvancedFields() {
    // The unset values are stored before parsing, so that a text the parser does not take cannot
    // leave the previous setting in force.
    params_.MaxMissing = -1;
    params_.MaxMissingIsPercent = 0;
    ParseMaxMissing(maxMissingEdit_->text().trimmed().toStdString(), params_);
    params_.SeasonYearStartMonth = params_.SeasonYearStartDay = 0;
    ParseSeasonYearStart(seasonYearStartEdit_->text().trimmed().toStdString(), params_);
    bool ok = false;
    const int margin = seasonYearMarginEdit_->text().toInt(&ok);
    // An empty text makes toInt fail and gives -1. "366" is kept, while "400" passes the
    // three-digit pattern but is above 366 and also becomes -1.
    params_.SeasonYearMargin = ok && margin >= 0 && margin <= 366 ? margin : -1;
    params_.ResultFormat = resultFormatBox_->currentData().toInt();
}

void CParamDlg::SetPointTestCommand(RunCommand command) { point_test_command = command; }

void CParamDlg::SetShowResultsCommand(RunCommand command) { show_results_command = command; }

// Hands over params_ itself, after taking what has been typed, so the command works on the set as
// shown even when it has not been saved.
void CParamDlg::OnShowResults() {
    if (!show_results_command) return;
    if (fieldsChanged_) TakeFields();
    show_results_command(&params_);
}

bool CParamDlg::PixelTraceSetting() {
    // With nothing stored the default 1 applies, so the per-pixel trace is on until the user turns
    // it off.
    return orvi::platform::CurrentSettings().ReadInt("Settings", kPixelTraceKey, 1) != 0;
}

// Copies everything but Modified, which tells whether this dialog's set differs from its file and
// must not be taken from the caller's copy. The controls are not touched; Open shows the new
// values.
void CParamDlg::SetParams(const ParamSet& set) {
    const int32_t modified = params_.Modified;
    params_ = set;
    params_.Modified = modified;
}

// The counterpart of SetParams: the caller's own Modified survives. Values still only in the
// controls are not included, as TakeFields is not called here.
void CParamDlg::GetParams(ParamSet& set) const {
    const int32_t modified = set.Modified;
    set = params_;
    set.Modified = modified;
}

// Changes params_ only; Open puts it in the controls. Clearing the flag keeps a later TakeFields
// from overwriting the loaded set with the old contents of the controls.
void CParamDlg::LoadParamFile(const char* name) {
    LoadInWorkingFolder(params_, name);
    TakeFullName();
    fieldsChanged_ = false;
}

// "New" stands for a set without a file. It must stay as it is, because OnFileSave and
// OnFileSaveAs compare the name with it; made absolute, it would pass for a real file.
void CParamDlg::TakeFullName() {
    if (!params_.FileName.empty() && params_.FileName != "New")
        params_.FileName = AbsoluteName(params_.FileName);
}

// IDOK comes only from OnOK, reached with Ctrl+Enter. Exit, Ctrl+Q and the close box end in OnExit
// and give IDCANCEL, also when the set was saved on the way out.
int CParamDlg::DoModal() {
    Open();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// Prepares the window for one showing. Ranges come before values, since a spin box clips a value
// to the range it has at that moment, and result items come before PutFields, which ticks them.
void CParamDlg::Open() {
    Ui::ParamDlg3001& ui = *ui_;
    // 1. The stored position, the size kept.
    adjustSize();
    orvi::platform::SettingsStore& settings = orvi::platform::CurrentSettings();
    // Without a stored position the present one is the default. The test uses a point 20 pixels
    // inside the corner: on a single screen 1920 wide, left = 1900 gives x = 1920, just past the
    // last column 1919, and the window is not moved there.
    const int left = settings.ReadInt("Settings", "left", x());
    const int top = settings.ReadInt("Settings", "top", y());
    // A position off every screen (a screen since removed) is not used.
    if (QGuiApplication::screenAt(QPoint(left + 20, top + 20)) != nullptr) move(left, top);
    // Shown by the modal loop (a window shown before it would not be modal).
    opened_ = true;
    // Cleared for each showing, so that StorePosition writes once more when this showing ends.
    positionStored_ = false;
    // 2. Ranges.
    ui.sampleRateSpin->setRange(1, 100);
    ui.dayOfImageSpin->setRange(1, 100);
    ui.seasonBeginSpin->setRange(1, 360);
    ui.seasonEndSpin->setRange(1, 360);
    ui.lowerDaysSpin->setRange(1, 100);
    ui.growthTimeMinSpin->setRange(1, 200);
    ui.growthTimeMaxSpin->setRange(1, 200);
    ui.plateauCutOffSpin->setRange(1, 100);
    ui.smoothWinSpin->setRange(3, 10);
    // The parameters are doubles in the edits, but the limits keep them within what a float can
    // hold.
    ui.humpampMinEdit->SetRange(-kFloatMax, kFloatMax);
    ui.thresholdBeginEdit->SetRange(-kFloatMax, kFloatMax);
    ui.thresholdEndEdit->SetRange(-kFloatMax, kFloatMax);
    ui.missingValueEdit->SetRange(-10000, 10000);
    // Until now OnSamplingChanged returned at once, so a value clipped by the range calls above
    // did not disturb the offset range.
    initialised_ = true;
    // 3. The hidden controls are disabled too.
    ui.missingValueEdit->setEnabled(false);
    // Disabled controls still carry their values: PutFields and TakeFields treat them like the
    // others, so the set keeps its date and missing value.
    ui.initialDateEdit->setEnabled(false);
    // 4. The result items, all checked.
    for (QTreeWidget* list : {ui.resultList, ui.moreList}) {
        list->clear();
        list->setColumnWidth(0, 163);
    }
    // Items are appended in the order of i, and ResultItem relies on it to turn a number into a
    // row. The first kSeasonQuantityCount numbers take their labels from the quantity table, the
    // later ones from the opt-in switches.
    for (int i = 0; i < kResultCount; ++i) {
        const char* label = i >= orvi::kSeasonQuantityCount
                                ? orvi::kOptInSwitches[i - orvi::kSeasonQuantityCount].label
                                : orvi::kSeasonQuantityTable[i].label;
        auto* item = new QTreeWidgetItem(ResultListOf(i), QStringList(label));
        // The tick is this boolean; the icon only shows it. The two are kept together by
        // SetResultChecked.
        item->setData(0, Qt::UserRole, true);
        item->setIcon(0, QIcon(stateImages_[1]));
    }
    // 5. A set without a file is a new one.
    if (params_.FileName.empty()) {
        ResetToNew();
    } else {
        // Named by its full path: the runs work in its folder whatever
        // folder the program was started in.
        TakeFullName();
        // Replaces the ticks given to the new items above by the flags of the set.
        PutFields();
        SetTitleFromFile(params_.FileName);
    }
    // 6.
    fieldsChanged_ = false;
}

// Copies params_ to the controls. Setting them raises fieldsChanged_ through the watchers, so it
// is cleared last: controls just filled from the set hold no edits.
void CParamDlg::PutFields() {
    Ui::ParamDlg3001& ui = *ui_;
    ui.listFileEdit->setText(Q(params_.ListFileName));
    ui.imageDirEdit->setText(Q(params_.ImageDir));
    ui.workDirEdit->setText(Q(params_.WorkDir));
    ui.genericNameEdit->setText(Q(params_.GenericFileName));
    ui.initialDateEdit->setDate(ToQDate(params_.InitialDate));
    // The sampling period first, so that the offset range is already limited.
    ui.sampleRateSpin->setValue(params_.SampleRate);
    ui.dayOfImageSpin->setValue(params_.DayOfImage);
    ui.seasonBeginSpin->setValue(params_.SeasonBeginMin);
    ui.seasonEndSpin->setValue(params_.SeasonEndMax);
    ui.lowerDaysSpin->setValue(params_.FirstDaysForLower);
    ui.growthTimeMinSpin->setValue(params_.GrowthTimeMin);
    ui.growthTimeMaxSpin->setValue(params_.GrowthTimeMax);
    ui.plateauCutOffSpin->setValue(params_.PlateauCutOff);
    ui.smoothWinSpin->setValue(params_.SmoothWin);
    ui.humpampMinEdit->SetNumber(params_.HumpampMin);
    ui.thresholdBeginEdit->SetNumber(params_.ThresholdBegin);
    ui.thresholdEndEdit->SetNumber(params_.ThresholdEnd);
    ui.missingValueEdit->SetNumber(params_.MissingValue);
    for (int i = 0; i < kResultCount; ++i) SetResultChecked(i, ResultFlag(i) != 0);
    PutAdvancedFields();
    // Comes after the flags are in place, as it reads them from params_.
    UpdatePlateauControls();
    fieldsChanged_ = false;
}

// Copies the controls to params_ and marks it modified, whether or not a value differs. Callers
// that do not save therefore test fieldsChanged_ first, or an untouched set would ask to be saved.
void CParamDlg::TakeFields() {
    Ui::ParamDlg3001& ui = *ui_;
    params_.ListFileName = ui.listFileEdit->text().toStdString();
    params_.ImageDir = ui.imageDirEdit->text().toStdString();
    params_.WorkDir = ui.workDirEdit->text().toStdString();
    params_.GenericFileName = ui.genericNameEdit->text().toStdString();
    params_.InitialDate = FromQDate(ui.initialDateEdit->date());
    for (QSpinBox* spin : {ui.sampleRateSpin, ui.dayOfImageSpin, ui.seasonBeginSpin,
                           ui.seasonEndSpin, ui.lowerDaysSpin, ui.growthTimeMinSpin,
                           ui.growthTimeMaxSpin, ui.plateauCutOffSpin, ui.smoothWinSpin}) {
        // Settles text that is typed but not yet interpreted. The sampling period is first because
        // its change may lower the offset, and the values are read only after the loop.
        spin->interpretText();
    }
    params_.SampleRate = ui.sampleRateSpin->value();
    params_.DayOfImage = ui.dayOfImageSpin->value();
    params_.SeasonBeginMin = ui.seasonBeginSpin->value();
    params_.SeasonEndMax = ui.seasonEndSpin->value();
    params_.FirstDaysForLower = ui.lowerDaysSpin->value();
    params_.GrowthTimeMin = ui.growthTimeMinSpin->value();
    params_.GrowthTimeMax = ui.growthTimeMaxSpin->value();
    params_.PlateauCutOff = ui.plateauCutOffSpin->value();
    params_.SmoothWin = ui.smoothWinSpin->value();
    params_.HumpampMin = ui.humpampMinEdit->GetNumber();
    params_.ThresholdBegin = ui.thresholdBeginEdit->GetNumber();
    params_.ThresholdEnd = ui.thresholdEndEdit->GetNumber();
    params_.MissingValue = ui.missingValueEdit->GetNumber();
    for (int i = 0; i < kResultCount; ++i) ResultFlag(i) = IsResultChecked(i) ? 1 : 0;
    TakeAdvancedFields();
    // Save clears this when the file is written, which is how SaveTo recognises success.
    params_.Modified = 1;
}

// The rows that are not opt-in come first: they are the items of "Processing".
static_assert([] {
    // Stops the build when a row that is not opt-in stands at kMainResultCount or later;
    // ResultListOf would put it in the second list.
    for (int q = CParamDlg::kMainResultCount; q < orvi::kSeasonQuantityCount; ++q)
        if (!orvi::kSeasonQuantityTable[q].optIn) return false;
    return true;
}());

// A reference into params_, so assigning to it changes the set. The index is not checked here:
// callers keep it from 0 to kResultCount - 1.
int32_t& CParamDlg::ResultFlag(int i) {
    return i >= orvi::kSeasonQuantityCount ? params_.*orvi::kOptInSwitches[i - orvi::kSeasonQuantityCount].flag
                                           : params_.*orvi::kSeasonQuantityTable[i].flag;
}

QTreeWidget* CParamDlg::ResultListOf(int i) const { return i < kMainResultCount ? ui_->resultList : ui_->moreList; }

// Numbers run on across the two lists: kMainResultCount - 1 is the last row of the first list and
// kMainResultCount is row 0 of the second. A number out of range gives null, which IsResultChecked
// reads as not ticked.
QTreeWidgetItem* CParamDlg::ResultItem(int i) const {
    if (i < 0 || i >= kResultCount) return nullptr;
    return ResultListOf(i)->topLevelItem(i < kMainResultCount ? i : i - kMainResultCount);
}

bool CParamDlg::IsResultChecked(int i) const {
    QTreeWidgetItem* item = ResultItem(i);
    return item && item->data(0, Qt::UserRole).toBool();
}

// Changes the item only, neither params_ nor fieldsChanged_, so PutFields can use it too. A tick
// made by the user needs ApplyCheck after it.
void CParamDlg::SetResultChecked(int i, bool checked) {
    QTreeWidgetItem* item = ResultItem(i);
    if (!item) return;
    item->setData(0, Qt::UserRole, checked);
    item->setIcon(0, QIcon(stateImages_[checked ? 1 : 0]));
}

// Carries the item's tick into params_. The flag is written before UpdatePlateauControls, which
// looks at the flags and not at the items.
void CParamDlg::ApplyCheck(int i) {
    if (i < 0 || i >= kResultCount) return;
    ResultFlag(i) = IsResultChecked(i) ? 1 : 0;
    UpdatePlateauControls();
    SetChanged();
}

// The cut-off can be edited while at least one selected quantity uses it. When disabled it keeps
// its number, and TakeFields still stores it.
void CParamDlg::UpdatePlateauControls() {
    bool plateau = false;
    for (const orvi::SeasonQuantity& quantity : orvi::kSeasonQuantityTable)
        if (quantity.usesPlateauCutOff && params_.*quantity.flag) plateau = true;
    ui_->plateauCutOffSpin->setEnabled(plateau);
}

// With an offset of 15, a period of 10 gives the range 1 to 10 and the offset becomes 10. Raising
// the period again widens the range but does not bring 15 back.
void CParamDlg::OnSamplingChanged() {
    if (!initialised_) return;
    const int sampling = ui_->sampleRateSpin->value();
    ui_->dayOfImageSpin->setRange(1, sampling);  // lowers a larger offset to the period
    SetChanged();
}

// Handles clicks and keys of the two result lists, whose ticks are drawn as icons and so have to
// be toggled here. Returning true keeps the event from the list.
bool CParamDlg::eventFilter(QObject* watched, QEvent* event) {
    QTreeWidget* list = watched == ui_->moreList || watched == ui_->moreList->viewport() ? ui_->moreList
                                                                                         : ui_->resultList;
    // Result item number of an item of `list`.
    const int offset = list == ui_->moreList ? kMainResultCount : 0;
    if (watched == list->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        // Looks up the row at x = 8, within the check box image, so the height of the click alone
        // decides and a click to the right of a label still finds its row.
        QTreeWidgetItem* item = list->itemAt(QPoint(8, at.y()));
        // Below the last row there is no item, and the list handles the press itself.
        if (!item) return false;
        const int i = list->indexOfTopLevelItem(item) + offset;
        // The image is 16 pixels wide: x from 0 to 15 toggles the tick and leaves the selection
        // alone, while 16 and beyond selects the row.
        if (at.x() < 16) {
            SetResultChecked(i, !IsResultChecked(i));  // on the check box image
        } else {
            // The press is not passed on to the list, so the current row and the focus have to be
            // set here.
            list->setCurrentItem(item);
            list->setFocus(Qt::MouseFocusReason);
        }
        ApplyCheck(i);
        return true;
    }
    if (watched == list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Without a current row the number is -1, and the key goes to the list with no effect on
        // the set.
        const int i = list->currentItem() ? list->indexOfTopLevelItem(list->currentItem()) + offset : -1;
        if (key->key() == Qt::Key_Space && i >= 0) {
            SetResultChecked(i, !IsResultChecked(i));
            ApplyCheck(i);
            return true;
        }
        if (i >= 0) ApplyCheck(i);
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

void CParamDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Esc closes what is on top of the dialog (a menu, a box); the dialog
        // itself is left with Exit, Ctrl+Q or the close box.
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Ctrl+Enter is the way to leave with Accepted; plain Enter only moves on.
        if (event->modifiers() & Qt::ControlModifier) {
            OnOK();
        } else {
            // The field already took its text (a spin box interprets it on
            // Enter); leaving it lets a range edit check and normalise it.
            focusNextChild();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

// The event is refused so that Qt does not close the window by itself; OnExit closes it through
// done if the user agrees.
void CParamDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    OnExit();
}

// QDialog's own version would close without asking about unsaved changes.
void CParamDlg::reject() { OnExit(); }

// The position is read before the base class hides the window.
void CParamDlg::done(int result) {
    StorePosition();
    QDialog::done(result);
}

// Writes at most once per showing, and nothing when Open has not run. Right and bottom are the
// edges one past the frame: left 100 and width 600 give 700, where QRect::right() would give 699.
// Open reads back only left and top.
void CParamDlg::StorePosition() {
    if (!opened_ || positionStored_) return;
    positionStored_ = true;
    const QRect frame = frameGeometry();
    orvi::platform::SettingsStore& settings = orvi::platform::CurrentSettings();
    settings.WriteInt("Settings", "left", frame.left());
    settings.WriteInt("Settings", "top", frame.top());
    settings.WriteInt("Settings", "right", frame.left() + frame.width());
    settings.WriteInt("Settings", "bottom", frame.top() + frame.height());
}

void CParamDlg::SetTitleFromFile(const std::string& path) {
    setWindowTitle(Q(AbsoluteName(path)));
}

void CParamDlg::OnFileNew() {
    if (ConfirmLeave()) ResetToNew();
}

void CParamDlg::OnFileClose() {
    if (ConfirmLeave()) ResetToNew();
}

// Does not ask; the callers from the menu have passed ConfirmLeave. The name "New" makes the next
// save ask for a file.
void CParamDlg::ResetToNew() {
    params_.SetDefaults();
    params_.FileName = "New";
    setWindowTitle("New");
    PutFields();
    fieldsChanged_ = false;
}

void CParamDlg::OnFileOpen() {
    // The set shown is left: its edits are saved or dropped first.
    if (!ConfirmLeave()) return;
    orvi::platform::FileRequest request;
    request.kind = orvi::platform::FileRequest::Kind::Open;
    request.filter = kParamFilter;
    request.fileMustExist = true;
    orvi::platform::FileChoice choice =
        orvi::platform::FileDialog(orvi::platform::qt::ToHandle(this), request);
    // Cancelling the file dialog leaves the set and the controls as they are.
    if (!choice.ok) return;
    LoadInWorkingFolder(params_, choice.paths.front().c_str());
    // The name is completed before anything else uses it, so that later saves go to the same file
    // even if the current folder changes.
    TakeFullName();
    SetTitleFromFile(choice.paths.front());
    PutFields();
    fieldsChanged_ = false;
}

// Save is judged by Modified, which it leaves set on failure. This works because both callers run
// TakeFields first, which sets it to 1; on failure the set stays modified and leaving will ask
// again.
bool CParamDlg::SaveTo(const std::string& path) {
    params_.Save(path.c_str());
    if (!params_.Modified) {
        fieldsChanged_ = false;  // every field was taken and written
        return true;
    }
    // The file could not be written: find out why by creating a file beside it.
    std::string reason = "the file could not be written";
    ReplacingFile probe(path);
    // errno is read right after the failed Open, before another call can change it. If the probe
    // does open, the general wording stays. Discard then drops the probe without touching the
    // parameter file.
    if (!probe.Open()) reason = std::strerror(errno);
    probe.Discard();
    orvi::platform::MessageBox(orvi::platform::qt::ToHandle(this),
                               "Cannot write the parameter file " + path + ":\n" + reason,
                               "Save parameters", orvi::platform::Buttons::Ok);
    return false;
}

bool CParamDlg::OnFileSave() {
    // OnFileSaveAs answers true once a name is chosen, so Modified is looked at as well to know
    // whether the file was written. It takes the fields itself.
    if (params_.FileName == "New") return OnFileSaveAs() && !params_.Modified;
    TakeFields();
    return SaveTo(params_.FileName);
}

bool CParamDlg::OnFileSaveAs() {
    TakeFields();
    orvi::platform::FileRequest request;
    request.kind = orvi::platform::FileRequest::Kind::Save;
    request.filter = kParamFilter;
    request.defaultExtension = "ini";
    // "New" is a mark and not a file name, so the dialog starts with an empty name for such a set.
    request.initialName = params_.FileName == "New" ? "" : params_.FileName;
    orvi::platform::FileChoice choice =
        orvi::platform::FileDialog(orvi::platform::qt::ToHandle(this), request);
    // On cancel the name and the title are unchanged, but the fields have been taken and the set
    // counts as modified.
    if (!choice.ok) return false;
    params_.FileName = choice.paths.front();
    SetTitleFromFile(params_.FileName);
    // The outcome is not returned; it can be read from params_.Modified, as OnFileSave does.
    SaveTo(params_.FileName);
    return true;
}

// True when the set shown may be replaced or the window closed. Pending edits are taken first,
// since only Modified is tested and they would otherwise be lost without a question.
bool CParamDlg::ConfirmLeave() {
    if (fieldsChanged_) TakeFields();
    if (!params_.Modified) return true;
    const std::string name = params_.FileName.empty() ? "New" : Path(params_.FileName).GetNameExt();
    switch (AskToSaveChanges(this, "the parameter set " + name)) {
    case LeaveChoice::Save: return OnFileSave();  // a cancelled or failed save stays
    // Nothing is undone here: the caller goes on to replace the set or to close the window.
    case LeaveChoice::Discard: return true;
    case LeaveChoice::Stay: break;
    }
    return false;
}

void CParamDlg::OnExit() {
    if (ConfirmLeave()) done(QDialog::Rejected);
}

void CParamDlg::OnOK() {
    if (ConfirmLeave()) done(QDialog::Accepted);
}

// Starts the command of one Run menu entry on params_ itself. The range test protects the index
// into commands_, and a slot without a command does nothing.
void CParamDlg::OnRun(int slot) {
    if (slot < 1 || slot > 4) return;
    if (fieldsChanged_) TakeFields();
    // "Test on X,Y" needs no binding.
    RunCommand command = slot == 3 && point_test_command ? point_test_command : commands_[slot - 1];
    if (command) command(&params_);
}

void CParamDlg::OnAbout() { CAboutDlg::Show(this); }

// The keys and menu names in this text are typed by hand; a shortcut changed in the constructor
// has to be changed here too.
const char* const CParamDlg::kHelpText =
    "Orvi finds the growing season in a time series of vegetation-index images.\n"
    "\n"
    "Folders: the runs work in the folder of the parameter file, or in the "
    "\"Working directory\" when it names one (a relative one is taken from the "
    "parameter file's folder). The image list, the generic file name of the "
    "results, the temporary file tmp and the trace files stdout.txt and stderr.txt "
    "are taken there. Relative names in the image list are taken from the "
    "\"Images directory\" when it is set, else from the working folder.\n"
    "\n"
    "Run menu:\n"
    "  Test from File (F5): the detection on the profile of a signal file (.sig).\n"
    "  Test on Mean (F6): the detection on the profile of the image means.\n"
    "  Test on X,Y (F7): pick pixels on the first image; each picked profile is tested.\n"
    "  Process All points (F8): the whole map; the result images are written as "
    "generic file name + quantity, in the format Advanced > Result format names "
    "(when not set: IDA for IDA images, GeoTIFF otherwise; NetCDF writes one file, "
    "generic file name + seasons.nc).\n"
    "  Show results (F9): a result image with its colour bar; left-click a pixel "
    "(or right-click > Process point) and close the map to test that pixel's profile.\n"
    "\n"
    "File menu: New (Ctrl+N), Open (Ctrl+O), Close, Save (Ctrl+S), "
    "Save As (Ctrl+Shift+S), Exit (Ctrl+Q). Leaving a modified parameter set asks "
    "whether to save it. Esc closes a menu or a box, never the program.";

void CParamDlg::OnHelp() {
    orvi::platform::MessageBox(orvi::platform::qt::ToHandle(this), kHelpText, "Help",
                               orvi::platform::Buttons::Ok, orvi::platform::Icon::Information);
}

// The result of DoModal is not used: the name the list has at the end decides. With the same name
// both edits stay as they are; with another one the images folder is replaced too, even if it had
// been typed in.
void CParamDlg::OnBrowseList() {
    const std::string before = ui_->listFileEdit->text().toStdString();
    // An empty edit gives a new list (named "New", so Save asks for a name).
    CDlgFile list(before.empty() ? nullptr : before.c_str(), this);
    list.DoModal();
    std::string after;
    list.GetListFileName(after);
    // The bars make an empty name or a space at either end visible in the trace.
    trace_out << "|" << before << "|\n";
    trace_out << "|" << after << "|\n";
    if (after != before) {
        ui_->listFileEdit->setText(Q(after));
        ui_->imageDirEdit->setText(Q(list.GetImageFolder()));
        SetChanged();
    }
}

void CParamDlg::BrowseFolder(const char* title, QLineEdit* edit) {
    // With keep set, the edit's folder is the starting point only while no folder is shared yet;
    // after that the browser opens at the last one chosen, whichever button was used.
    CDirDialog picker(title, edit->text().toStdString(), true);
    if (!picker.DoBrowse()) return;
    edit->setText(Q(picker.GetPath()));
    SetChanged();
}

void CParamDlg::OnBrowseImageDir() { BrowseFolder("Image directory", ui_->imageDirEdit); }

void CParamDlg::OnBrowseWorkDir() { BrowseFolder("Working directory", ui_->workDirEdit); }
