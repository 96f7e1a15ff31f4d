// CDlgFile: the image-list dialog (dialog 3000, menu 1002). It shows an
// ImageList in a list box whose items can be dragged, and edits it: add files
// (file dialog or dropped files), add "missing", delete, sort, reset, new,
// open, save. Constructed on a list file, it reads it at once; the reading
// alone needs no window (ImageList).
#pragma once

#include "imagelist/ImageList.h"
#include "platform/DialogResults.h"

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class DlgFile3000;
}

class CDlgFile : public QDialog {
    Q_OBJECT
public:
    // The first entry shows every image the series can be made of: IDA
    // images (".pic", ".img") and the common raster formats.
    static constexpr const char* kImageFilter =
        "IDA and raster images|"
        "*.PIC;*.IMG;*.TIF;*.TIFF;*.NC;*.HDF;*.H5;*.VRT;*.JP2;*.ENVI|"
        "IDA(*.pic)|*.PIC|IDA(*.img)|*.IMG|All Files (*.*)|*.*||";
    static constexpr const char* kListFilter = "Text(*.lst)|*.LST|All Files (*.*)|*.*||";

    // Reads the list file (null: a new list named "New").
    explicit CDlgFile(const char* listFileName, QWidget* parent = nullptr);
    ~CDlgFile() override;

    int GetCount() const { return list_.GetCount(); }
    void GetFileName(int i, std::string& name) const { list_.GetFileName(i, name); }
    void GetListFileName(std::string& name) const { list_.GetListFileName(name); }
    const std::string& GetImageFolder() const { return list_.GetImageFolder(); }

    // Shows the dialog modally: IDOK or IDCANCEL (Cancel only when the changes
    // of a modified list are discarded on closing). Closing a modified list
    // asks Save, Discard or Cancel; Cancel, a cancelled Save As or a failed
    // write keeps the dialog open.
    int DoModal();
    // The initial display (what DoModal does before its loop).
    void Open();

    const ImageList& List() const { return list_; }
    QStringList Items() const;
    QString StatusLine() const;
    int SelectedRow() const;
    void SelectRow(int row);

public Q_SLOTS:
    void OnAdd();
    void AddDroppedFiles(const std::vector<std::string>& paths);
    void OnMissing();
    void OnDelete();
    void OnSort();
    void OnReset();
    void OnNew();
    void OnOpen();
    // True when the list was written.
    bool OnSave();
    // True when the user chose a name (and the list was written there).
    bool OnSaveAs();
    // Exit, OK, Esc and the close box.
    void OnExit();
    void UpdateStatus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    // The list box holds the truth while the dialog is open.
    void SyncFromListBox();
    void FillListBox();
    void ReportWriteFailure(const std::string& name);
    bool WriteAs(const std::string& path);
    static std::vector<std::string> LocalFiles(const class QMimeData* data);

    std::unique_ptr<Ui::DlgFile3000> ui_;
    ImageList list_;
    bool filling_ = false;
};
