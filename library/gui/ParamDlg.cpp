#include "gui/ParamDlg.h"

#include "gui/DirDialog.h"
#include "gui/DlgAbout.h"
#include "gui/DlgFile.h"
#include "gui/Resources.h"
#include "params/Path.h"
#include "platform/Popups.h"
#include "platform/Settings.h"
#include "platform/qt/QtWindow.h"
#include "trace/TraceStream.h"
#include "ui_ParamDlg3001.h"

#include <QCloseEvent>
#include <QDate>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <cerrno>
#include <cfloat>
#include <cstring>

namespace {

RunCommand point_test_command = nullptr;

constexpr double kFloatMax = 3.4028234663852886e38;

QDate ToQDate(const CalendarDate& date) {
    if (!date.ok()) return QDate();
    return QDate(static_cast<int>(date.year()), static_cast<int>(unsigned(date.month())),
                 static_cast<int>(unsigned(date.day())));
}

CalendarDate FromQDate(const QDate& date) {
    if (!date.isValid()) return CalendarDate{};
    return CalendarDate{std::chrono::year(date.year()),
                        std::chrono::month(static_cast<unsigned>(date.month())),
                        std::chrono::day(static_cast<unsigned>(date.day()))};
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

const char* const CParamDlg::kResultNames[kResultCount] = {
    "Base line", "Onset level", "Onset date",           "Max level",
    "Max date",  "Plateau level", "Date of start plateau", "Date of end plateau"};

CParamDlg::CParamDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::ParamDlg3001>()) {
    orvi::gui::InitResources();
    ui_->setupUi(this);
    layout()->setMenuBar(ui_->menu3000);
    setWindowIcon(QIcon(":/orvi/Icon3007.png"));
    // The state images: an empty and a ticked box, red is transparent.
    QPixmap bitmap(":/orvi/Bitmap3001.png");
    bitmap.setMask(bitmap.createMaskFromColor(QColor(255, 0, 0)));
    stateImages_[0] = bitmap.copy(0, 0, 16, 16);
    stateImages_[1] = bitmap.copy(16, 0, 16, 16);

    Ui::ParamDlg3001& c = *ui_;
    connect(c.action57600, &QAction::triggered, this, &CParamDlg::OnFileNew);
    connect(c.action57601, &QAction::triggered, this, &CParamDlg::OnFileOpen);
    connect(c.action57603, &QAction::triggered, this, &CParamDlg::OnFileSave);
    connect(c.action32775, &QAction::triggered, this, [this] { OnFileSaveAs(); });
    connect(c.action32772, &QAction::triggered, this, &CParamDlg::OnExit);
    connect(c.action32790, &QAction::triggered, this, [this] { OnRun(1); });
    connect(c.action32791, &QAction::triggered, this, [this] { OnRun(2); });
    connect(c.action32792, &QAction::triggered, this, [this] { OnRun(3); });
    connect(c.action32793, &QAction::triggered, this, [this] { OnRun(4); });
    connect(c.action57664, &QAction::triggered, this, &CParamDlg::OnAbout);
    connect(c.button1015, &QPushButton::clicked, this, &CParamDlg::OnBrowseList);
    connect(c.button1034, &QPushButton::clicked, this, &CParamDlg::OnBrowseImageDir);
    connect(c.button1037, &QPushButton::clicked, this, &CParamDlg::OnBrowseWorkDir);

    // Watched controls: a change sets the fields-changed flag. The directory
    // edits 1035 and 1036 are not watched; their "..." buttons set the flag.
    for (QLineEdit* edit : {static_cast<QLineEdit*>(c.edit1009), static_cast<QLineEdit*>(c.edit1011),
                            static_cast<QLineEdit*>(c.edit1012), static_cast<QLineEdit*>(c.edit1019),
                            c.edit1020, c.edit1021}) {
        connect(edit, &QLineEdit::textChanged, this, [this] { SetChanged(); });
    }
    for (QSpinBox* spin : {c.spin1022, c.spin1023, c.spin1024, c.spin1025, c.spin1026, c.spin1029,
                           c.spin1031, c.spin1033}) {
        connect(spin, &QSpinBox::textChanged, this, [this] { SetChanged(); });
    }
    connect(c.spin1027, &QSpinBox::textChanged, this, [this] { OnSamplingChanged(); });
    connect(c.date3000, &QDateEdit::dateChanged, this, [this] { SetChanged(); });

    c.list3001->viewport()->installEventFilter(this);
    c.list3001->installEventFilter(this);
    for (QObject* child : findChildren<QPushButton*>()) static_cast<QPushButton*>(child)->setAutoDefault(false);
}

CParamDlg::~CParamDlg() = default;

void CParamDlg::SetPointTestCommand(RunCommand command) { point_test_command = command; }

void CParamDlg::SetParams(const ParamSet& set) {
    const int32_t modified = params_.Modified;
    params_ = set;
    params_.Modified = modified;
}

void CParamDlg::GetParams(ParamSet& set) const {
    const int32_t modified = set.Modified;
    set = params_;
    set.Modified = modified;
}

void CParamDlg::LoadParamFile(const char* name) {
    params_.Load(name);
    fieldsChanged_ = false;
}

int CParamDlg::DoModal() {
    Open();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CParamDlg::Open() {
    Ui::ParamDlg3001& c = *ui_;
    // 1. The stored position, the size kept.
    adjustSize();
    orvi::platform::SettingsStore& settings = orvi::platform::CurrentSettings();
    const int left = settings.ReadInt("Settings", "left", x());
    const int top = settings.ReadInt("Settings", "top", y());
    // A position off every screen (a screen since removed) is not used.
    if (QGuiApplication::screenAt(QPoint(left + 20, top + 20)) != nullptr) move(left, top);
    // Shown by the modal loop (a window shown before it would not be modal).
    opened_ = true;
    positionStored_ = false;
    // 2. Ranges.
    c.spin1027->setRange(1, 100);
    c.spin1029->setRange(1, 100);
    c.spin1023->setRange(1, 360);
    c.spin1024->setRange(1, 360);
    c.spin1031->setRange(1, 100);
    c.spin1025->setRange(1, 200);
    c.spin1026->setRange(1, 200);
    c.spin1033->setRange(1, 100);
    c.spin1022->setRange(3, 10);
    c.edit1019->SetRange(-kFloatMax, kFloatMax);
    c.edit1011->SetRange(-kFloatMax, kFloatMax);
    c.edit1012->SetRange(-kFloatMax, kFloatMax);
    c.edit1009->SetRange(-10000, 10000);
    initialised_ = true;
    // 3. The hidden controls are disabled too.
    c.edit1009->setEnabled(false);
    c.date3000->setEnabled(false);
    // 4. The result items, all checked.
    c.list3001->clear();
    c.list3001->setColumnWidth(0, 163);
    for (int i = 0; i < kResultCount; ++i) {
        auto* item = new QTreeWidgetItem(c.list3001, QStringList(kResultNames[i]));
        item->setData(0, Qt::UserRole, true);
        item->setIcon(0, QIcon(stateImages_[1]));
    }
    // 5. A set without a file is a new one.
    if (params_.FileName.empty()) {
        OnFileNew();
    } else {
        PutFields();
        SetTitleFromFile(params_.FileName);
    }
    // 6.
    fieldsChanged_ = false;
}

void CParamDlg::PutFields() {
    Ui::ParamDlg3001& c = *ui_;
    c.edit1020->setText(Q(params_.ListFileName));
    c.edit1035->setText(Q(params_.ImageDir));
    c.edit1036->setText(Q(params_.WorkDir));
    c.edit1021->setText(Q(params_.GenericFileName));
    c.date3000->setDate(ToQDate(params_.InitialDate));
    // The sampling period first, so that the offset range is already limited.
    c.spin1027->setValue(params_.SampleRate);
    c.spin1029->setValue(params_.DayOfImage);
    c.spin1023->setValue(params_.SeasonBeginMin);
    c.spin1024->setValue(params_.SeasonEndMax);
    c.spin1031->setValue(params_.FirstDaysForLower);
    c.spin1025->setValue(params_.GrowthTimeMin);
    c.spin1026->setValue(params_.GrowthTimeMax);
    c.spin1033->setValue(params_.PlateauCutOff);
    c.spin1022->setValue(params_.SmoothWin);
    c.edit1019->SetNumber(params_.HumpampMin);
    c.edit1011->SetNumber(params_.ThresholdBegin);
    c.edit1012->SetNumber(params_.ThresholdEnd);
    c.edit1009->SetNumber(params_.MissingValue);
    for (int i = 0; i < kResultCount; ++i) SetResultChecked(i, ResultFlag(i) != 0);
    UpdatePlateauControls();
    fieldsChanged_ = false;
}

void CParamDlg::TakeFields() {
    Ui::ParamDlg3001& c = *ui_;
    params_.ListFileName = c.edit1020->text().toStdString();
    params_.ImageDir = c.edit1035->text().toStdString();
    params_.WorkDir = c.edit1036->text().toStdString();
    params_.GenericFileName = c.edit1021->text().toStdString();
    params_.InitialDate = FromQDate(c.date3000->date());
    for (QSpinBox* spin : {c.spin1027, c.spin1029, c.spin1023, c.spin1024, c.spin1031, c.spin1025,
                           c.spin1026, c.spin1033, c.spin1022}) {
        spin->interpretText();
    }
    params_.SampleRate = c.spin1027->value();
    params_.DayOfImage = c.spin1029->value();
    params_.SeasonBeginMin = c.spin1023->value();
    params_.SeasonEndMax = c.spin1024->value();
    params_.FirstDaysForLower = c.spin1031->value();
    params_.GrowthTimeMin = c.spin1025->value();
    params_.GrowthTimeMax = c.spin1026->value();
    params_.PlateauCutOff = c.spin1033->value();
    params_.SmoothWin = c.spin1022->value();
    params_.HumpampMin = c.edit1019->GetNumber();
    params_.ThresholdBegin = c.edit1011->GetNumber();
    params_.ThresholdEnd = c.edit1012->GetNumber();
    params_.MissingValue = c.edit1009->GetNumber();
    for (int i = 0; i < kResultCount; ++i) ResultFlag(i) = IsResultChecked(i) ? 1 : 0;
    params_.Modified = 1;
}

int32_t& CParamDlg::ResultFlag(int i) {
    int32_t* flags[kResultCount] = {&params_.ProcBaseLine,     &params_.ProcOnsetLevel,
                                    &params_.ProcOnsetTime,    &params_.ProcMaxLevel,
                                    &params_.ProcMaxTime,      &params_.ProcPlateauLevel,
                                    &params_.ProcPlateauStartTime, &params_.ProcPlateauEndTime};
    return *flags[i];
}

bool CParamDlg::IsResultChecked(int i) const {
    QTreeWidgetItem* item = ui_->list3001->topLevelItem(i);
    return item && item->data(0, Qt::UserRole).toBool();
}

void CParamDlg::SetResultChecked(int i, bool checked) {
    QTreeWidgetItem* item = ui_->list3001->topLevelItem(i);
    if (!item) return;
    item->setData(0, Qt::UserRole, checked);
    item->setIcon(0, QIcon(stateImages_[checked ? 1 : 0]));
}

void CParamDlg::ApplyCheck(int i) {
    if (i < 0 || i >= kResultCount) return;
    ResultFlag(i) = IsResultChecked(i) ? 1 : 0;
    UpdatePlateauControls();
    SetChanged();
}

void CParamDlg::UpdatePlateauControls() {
    const bool plateau = params_.ProcPlateauLevel || params_.ProcPlateauStartTime ||
                         params_.ProcPlateauEndTime;
    ui_->spin1033->setEnabled(plateau);
}

void CParamDlg::OnSamplingChanged() {
    if (!initialised_) return;
    const int sampling = ui_->spin1027->value();
    ui_->spin1029->setRange(1, sampling);  // lowers a larger offset to the period
    SetChanged();
}

bool CParamDlg::eventFilter(QObject* watched, QEvent* event) {
    QTreeWidget* list = ui_->list3001;
    if (watched == list->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        QTreeWidgetItem* item = list->itemAt(QPoint(8, at.y()));
        if (!item) return false;
        const int i = list->indexOfTopLevelItem(item);
        if (at.x() < 16) {
            SetResultChecked(i, !IsResultChecked(i));  // on the check box image
        } else {
            list->setCurrentItem(item);
            list->setFocus(Qt::MouseFocusReason);
        }
        ApplyCheck(i);
        return true;
    }
    if (watched == list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int i = list->currentItem() ? list->indexOfTopLevelItem(list->currentItem()) : -1;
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
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    QDialog::keyPressEvent(event);  // Esc comes back through reject()
}

void CParamDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    OnExit();
}

void CParamDlg::reject() { OnExit(); }

void CParamDlg::done(int result) {
    StorePosition();
    QDialog::done(result);
}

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
    setWindowTitle(Q(Path(path).GetNameExt()));
}

void CParamDlg::OnFileNew() {
    params_.SetDefaults();
    params_.FileName = "New";
    setWindowTitle("New");
    PutFields();
    fieldsChanged_ = false;
}

void CParamDlg::OnFileOpen() {
    orvi::platform::FileRequest request;
    request.kind = orvi::platform::FileRequest::Kind::Open;
    request.filter = kParamFilter;
    request.fileMustExist = true;
    orvi::platform::FileChoice choice =
        orvi::platform::FileDialog(orvi::platform::qt::ToHandle(this), request);
    if (!choice.ok) return;
    params_.Load(choice.paths.front().c_str());
    SetTitleFromFile(choice.paths.front());
    PutFields();
    fieldsChanged_ = false;
}

void CParamDlg::SaveTo(const std::string& path) {
    params_.Save(path.c_str());
    if (!params_.Modified) return;
    // The file could not be written: find out why by creating a file beside it.
    std::string reason = "the file could not be written";
    ReplacingFile probe(path);
    if (!probe.Open()) reason = std::strerror(errno);
    probe.Discard();
    orvi::platform::MessageBox(orvi::platform::qt::ToHandle(this),
                               "Cannot write the parameter file " + path + ":\n" + reason,
                               "Save parameters", orvi::platform::Buttons::Ok);
}

void CParamDlg::OnFileSave() {
    if (params_.FileName == "New") {
        OnFileSaveAs();
        return;
    }
    if (fieldsChanged_) TakeFields();
    SaveTo(params_.FileName);
}

bool CParamDlg::OnFileSaveAs() {
    if (fieldsChanged_) TakeFields();
    orvi::platform::FileRequest request;
    request.kind = orvi::platform::FileRequest::Kind::Save;
    request.filter = kParamFilter;
    request.defaultExtension = "ini";
    request.initialName = params_.FileName == "New" ? "" : params_.FileName;
    orvi::platform::FileChoice choice =
        orvi::platform::FileDialog(orvi::platform::qt::ToHandle(this), request);
    if (!choice.ok) return false;
    params_.FileName = choice.paths.front();
    SetTitleFromFile(params_.FileName);
    SaveTo(params_.FileName);
    return true;
}

void CParamDlg::OnExit() {
    if (fieldsChanged_) TakeFields();
    if (params_.Modified) OnFileSaveAs();
    done(QDialog::Rejected);
}

void CParamDlg::OnOK() { done(QDialog::Accepted); }

void CParamDlg::OnRun(int slot) {
    if (slot < 1 || slot > 4) return;
    if (fieldsChanged_) TakeFields();
    // "Test on X,Y" needs no binding.
    RunCommand command = slot == 3 && point_test_command ? point_test_command : commands_[slot - 1];
    if (command) command(&params_);
}

void CParamDlg::OnAbout() { CAboutDlg::Show(this); }

void CParamDlg::OnBrowseList() {
    const std::string before = ui_->edit1020->text().toStdString();
    // An empty edit gives a new list (named "New", so Save asks for a name).
    CDlgFile list(before.empty() ? nullptr : before.c_str(), this);
    list.DoModal();
    std::string after;
    list.GetListFileName(after);
    trace_out << "|" << before << "|\n";
    trace_out << "|" << after << "|\n";
    if (after != before) {
        ui_->edit1020->setText(Q(after));
        ui_->edit1035->setText(Q(list.GetImageFolder()));
        SetChanged();
    }
}

void CParamDlg::BrowseFolder(const char* title, QLineEdit* edit) {
    CDirDialog picker(title, edit->text().toStdString(), true);
    if (!picker.DoBrowse()) return;
    edit->setText(Q(picker.GetPath()));
    SetChanged();
}

void CParamDlg::OnBrowseImageDir() { BrowseFolder("Image directory", ui_->edit1035); }

void CParamDlg::OnBrowseWorkDir() { BrowseFolder("Working directory", ui_->edit1036); }
