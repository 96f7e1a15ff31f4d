/*
 * Edits an image list in a dialog, with list_ as the model and the list box as its visible copy.
 * Add, Missing, Delete and Sort first pull the box's items and current row into list_, change
 * list_, then refill the box and refresh the status line; New, Open and Reset work on list_
 * directly and refresh the window title too. The dialog's ways of closing meet in OnExit, which
 * asks about unsaved changes before it ends the modal loop.
 */
#include "gui/DlgFile.h"

#include "gui/Resources.h"
#include "gui/UnsavedChanges.h"
#include "params/Path.h"
#include "platform/Popups.h"
#include "platform/qt/QtWindow.h"
#include "trace/TraceStream.h"
#include "ui_DlgFile3000.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <cerrno>
#include <cstring>

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

CDlgFile::CDlgFile(const char* listFileName, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::DlgFile3000>()), list_(listFileName) {
    orvi::gui::InitResources();
    ui_->setupUi(this);
    // A QDialog has no menu bar of its own; handing it to the layout reserves room for it above
    // the other widgets.
    layout()->setMenuBar(ui_->menuBar);
    setWindowIcon(QIcon(":/orvi/Icon3007.png"));
    Ui::DlgFile3000& ui = *ui_;
    connect(ui.okButton, &QPushButton::clicked, this, &CDlgFile::OnExit);
    connect(ui.addButton, &QPushButton::clicked, this, &CDlgFile::OnAdd);
    connect(ui.deleteButton, &QPushButton::clicked, this, &CDlgFile::OnDelete);
    connect(ui.missingButton, &QPushButton::clicked, this, &CDlgFile::OnMissing);
    connect(ui.sortButton, &QPushButton::clicked, this, &CDlgFile::OnSort);
    connect(ui.actionNew, &QAction::triggered, this, &CDlgFile::OnNew);
    connect(ui.actionOpen, &QAction::triggered, this, &CDlgFile::OnOpen);
    connect(ui.actionSave, &QAction::triggered, this, &CDlgFile::OnSave);
    connect(ui.actionSaveAs, &QAction::triggered, this, [this] { OnSaveAs(); });
    connect(ui.actionExit, &QAction::triggered, this, &CDlgFile::OnExit);
    connect(ui.actionAddFiles, &QAction::triggered, this, &CDlgFile::OnAdd);
    connect(ui.actionSort, &QAction::triggered, this, &CDlgFile::OnSort);
    connect(ui.actionDelete, &QAction::triggered, this, &CDlgFile::OnDelete);
    connect(ui.actionReset, &QAction::triggered, this, &CDlgFile::OnReset);
    connect(ui.actionAddMissing, &QAction::triggered, this, &CDlgFile::OnMissing);
    connect(ui.entryList, &QListWidget::currentRowChanged, this, [this] {
        // While FillListBox rebuilds the box, the current row changes for a moment. Without this
        // guard UpdateStatus would write such a passing row into list_ and lose the selection to
        // be restored.
        if (!filling_) UpdateStatus();
    });
    // An item dragged to another place: the order changes, the list is not
    // marked modified.
    connect(ui.entryList->model(), &QAbstractItemModel::rowsMoved, this, [this] {
        SyncFromListBox();
        UpdateStatus();
    });
    // Drops on an item view arrive at its viewport, so the filter has to sit there to see dropped
    // files before the list box handles them.
    ui.entryList->viewport()->installEventFilter(this);
    ui.entryList->setAcceptDrops(true);
}

CDlgFile::~CDlgFile() = default;

// Leaving with the changes discarded gives IDCANCEL; leaving an unmodified or a saved list gives
// IDOK.
int CDlgFile::DoModal() {
    Open();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CDlgFile::Open() {
    setWindowTitle(Q(list_.GetWindowTitle()));
    if (!list_.NeedsName()) FillListBox();
    UpdateStatus();
}

QStringList CDlgFile::Items() const {
    QStringList items;
    for (int i = 0; i < ui_->entryList->count(); ++i) items << ui_->entryList->item(i)->text();
    return items;
}

QString CDlgFile::StatusLine() const { return ui_->statusLine->text(); }

int CDlgFile::SelectedRow() const { return ui_->entryList->currentRow(); }

void CDlgFile::SelectRow(int row) {
    ui_->entryList->setCurrentRow(row);
    UpdateStatus();
}

// Makes list_ match what the user sees. The selection is set after the entries because the row
// counts in the new entries.
void CDlgFile::SyncFromListBox() {
    std::vector<std::string> entries;
    for (const QString& item : Items()) entries.push_back(item.toStdString());
    list_.SetEntries(std::move(entries));
    list_.SetSelection(ui_->entryList->currentRow());
}

void CDlgFile::FillListBox() {
    filling_ = true;
    QListWidget* box = ui_->entryList;
    box->clear();
    for (const std::string& entry : list_.Entries()) box->addItem(Q(entry));
    // Read from list_, which still holds the wanted row because filling_ kept the signals of clear
    // and addItem away from it.
    const int selection = list_.GetSelection();
    box->setCurrentRow(selection);
    if (selection < 0) box->clearSelection();
    filling_ = false;
}

void CDlgFile::UpdateStatus() {
    // The row goes to list_ first, since the status text is made by list_ and not from the box.
    list_.SetSelection(ui_->entryList->currentRow());
    ui_->statusLine->setText(Q(list_.StatusText()));
}

void CDlgFile::OnAdd() {
    trace_out << "OnButtonAdd\n";
    orvi::platform::FileRequest request;
    request.kind = orvi::platform::FileRequest::Kind::Open;
    request.filter = kImageFilter;
    request.fileMustExist = true;
    request.multiSelect = true;
    orvi::platform::FileChoice choice =
        orvi::platform::FileDialog(orvi::platform::qt::ToHandle(this), request);
    if (!choice.ok) return;
    AddDroppedFiles(choice.paths);
}

// Shared by the Add button's file dialog and by drops on the list box or the dialog, so files
// enter the list in the same way from each.
void CDlgFile::AddDroppedFiles(const std::vector<std::string>& paths) {
    SyncFromListBox();
    list_.AddFiles(paths);
    FillListBox();
    UpdateStatus();
}

void CDlgFile::OnMissing() {
    SyncFromListBox();
    list_.AddMissing();
    FillListBox();
    UpdateStatus();
}

void CDlgFile::OnDelete() {
    SyncFromListBox();
    list_.Delete();
    FillListBox();
    UpdateStatus();
}

void CDlgFile::OnSort() {
    SyncFromListBox();
    list_.Sort();
    FillListBox();
    UpdateStatus();
}

void CDlgFile::OnReset() {
    list_.Reset();
    FillListBox();
    setWindowTitle(Q(list_.GetWindowTitle()));
    UpdateStatus();
}

void CDlgFile::OnNew() {
    list_.New();
    FillListBox();
    setWindowTitle(Q(list_.GetWindowTitle()));
    UpdateStatus();
}

void CDlgFile::OnOpen() {
    orvi::platform::FileRequest request;
    request.kind = orvi::platform::FileRequest::Kind::Open;
    request.filter = kListFilter;
    request.fileMustExist = true;
    orvi::platform::FileChoice choice =
        orvi::platform::FileDialog(orvi::platform::qt::ToHandle(this), request);
    if (!choice.ok) return;
    list_.Open(choice.paths.front());
    FillListBox();
    setWindowTitle(Q(list_.GetWindowTitle()));
    UpdateStatus();
}

void CDlgFile::ReportWriteFailure(const std::string& name) {
    // Tell why, as far as creating a file beside it tells.
    std::string reason = "the file could not be written";
    ReplacingFile probe(name);
    // errno is read right after the failed Open, before another call can overwrite it. When the
    // probe does open, the general reason stays.
    if (!probe.Open()) reason = std::strerror(errno);
    probe.Discard();
    orvi::platform::MessageBox(orvi::platform::qt::ToHandle(this),
                               "Cannot write the image list " + name + ":\n" + reason,
                               "Image list", orvi::platform::Buttons::Ok);
}

bool CDlgFile::WriteAs(const std::string& path) {
    SyncFromListBox();
    const int written = list_.SaveAs(path);
    // The title is refreshed whether or not the writing succeeded, before any failure box appears.
    setWindowTitle(Q(list_.GetWindowTitle()));
    if (!written) ReportWriteFailure(path);
    return written != 0;
}

// OnExit closes the dialog only on true. For a list without a name that takes a Save As that was
// neither cancelled nor failed, and a list no longer marked modified.
bool CDlgFile::OnSave() {
    if (list_.NeedsName()) return OnSaveAs() && !list_.IsModified();
    SyncFromListBox();
    if (list_.WriteList()) return true;
    ReportWriteFailure(list_.GetListFileName());
    return false;
}

bool CDlgFile::OnSaveAs() {
    orvi::platform::FileRequest request;
    request.kind = orvi::platform::FileRequest::Kind::Save;
    request.filter = kListFilter;
    request.defaultExtension = "lst";
    // A named list offers its present name; one without a name leaves the field empty.
    request.initialName = list_.NeedsName() ? "" : list_.GetListFileName();
    orvi::platform::FileChoice choice =
        orvi::platform::FileDialog(orvi::platform::qt::ToHandle(this), request);
    if (!choice.ok) return false;
    return WriteAs(choice.paths.front());
}

void CDlgFile::OnExit() {
    SyncFromListBox();
    if (!list_.IsModified()) {
        done(QDialog::Accepted);
        return;
    }
    const std::string name =
        list_.NeedsName() ? "New" : Path(list_.GetListFileName()).GetNameExt();
    switch (AskToSaveChanges(this, "the image list " + name)) {
    case LeaveChoice::Save:
        // A cancelled Save As, or a list that could not be written, keeps the
        // dialog open, so the list is not lost.
        if (OnSave()) done(QDialog::Accepted);
        return;
    // Rejected is how the caller of DoModal learns, as IDCANCEL, that the changes were dropped.
    case LeaveChoice::Discard: done(QDialog::Rejected); return;
    case LeaveChoice::Stay: return;
    }
}

// Gives the dragged files as local paths. Other URLs are skipped, so a drag of one file and one
// web link yields one path, and data without URLs yields none.
std::vector<std::string> CDlgFile::LocalFiles(const QMimeData* data) {
    std::vector<std::string> paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    }
    return paths;
}

bool CDlgFile::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->entryList->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // One cast serves both event types, because QDragEnterEvent derives from
            // QDragMoveEvent.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // A null source means that the drag comes from outside the program. An item dragged
            // within the box has a source and falls through to the box's own handling, which
            // reorders it.
            if (!LocalFiles(drag->mimeData()).empty() && drag->source() == nullptr) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            std::vector<std::string> files = LocalFiles(drop->mimeData());
            if (!files.empty() && drop->source() == nullptr) {
                AddDroppedFiles(files);
                drop->acceptProposedAction();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// This handler and dropEvent take files dropped on the dialog outside the list box; the event
// filter takes those over the box.
void CDlgFile::dragEnterEvent(QDragEnterEvent* event) {
    if (!LocalFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void CDlgFile::dropEvent(QDropEvent* event) {
    std::vector<std::string> files = LocalFiles(event->mimeData());
    if (files.empty()) return;
    AddDroppedFiles(files);
    event->acceptProposedAction();
}

void CDlgFile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Handled here so that Enter leaves the dialog whichever button QDialog would take as its
        // default.
        OnExit();  // the OK button
        return;
    }
    QDialog::keyPressEvent(event);
}

void CDlgFile::closeEvent(QCloseEvent* event) {
    // Ignored first, so the window stays open if the user chooses to stay or the saving fails.
    // Otherwise OnExit closes it through done().
    event->ignore();
    OnExit();
}

// QDialog calls this for Escape, which therefore asks about unsaved changes too. OnExit must end
// with done() and not with reject(), which would lead straight back here.
void CDlgFile::reject() { OnExit(); }
