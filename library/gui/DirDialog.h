// CDirDialog: the folder browser of the parameter dialog's "..." buttons. All
// instances share the last folder chosen, so both buttons open where the user
// chose last.
#pragma once

#include <string>

class CDirDialog {
public:
    // An empty title becomes "Select Directory". A non-empty initial folder is
    // passed to SetInitialFolder with keep.
    CDirDialog(const std::string& title = "", const std::string& initialFolder = "",
               bool keep = false);

    // The shared last folder becomes folder, unless keep is set and a folder
    // is already there.
    void SetInitialFolder(const std::string& folder, bool keep);
    // Shows the browser at the last folder; 1 and the choice in GetPath() and
    // in the last folder when the user chose one, else 0.
    int DoBrowse();
    const std::string& GetPath() const { return path_; }
    const std::string& GetTitle() const { return title_; }

    // The folder shared by every CDirDialog of the process (empty at start).
    static const std::string& LastFolder();
    static void ResetLastFolder();

private:
    std::string title_;
    std::string path_;
};
