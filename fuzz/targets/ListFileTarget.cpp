// The image list file: any bytes must read; the entries written back and read
// again must come back unchanged, and the list's editing operations must keep
// working on them.
#include "imagelist/ImageList.h"
#include "targets/TargetSupport.h"
#include "trace/TraceStream.h"

namespace orvi::fuzz {

void FuzzListFile(const uint8_t* data, size_t size, FuzzReport& report) {
    TraceCapture capture;
    TraceCapture::Scope scope(capture);
    ClearScratchFolder();
    const std::string input = WriteScratchFile("input.lst", data, size);

    ImageList list(input.c_str());
    std::vector<std::string> entries = list.Entries();
    if (list.GetCount() != static_cast<int>(entries.size()))
        report.Fail("GetCount differs from the number of entries");
    if (list.GetListFileName() != input) report.Fail("the list file name is not the file read");
    for (int i = 0; i < list.GetCount(); ++i)
        if (list.GetFileName(i) != entries[static_cast<size_t>(i)])
            report.Fail("GetFileName differs from the entry");

    // Written and read back. An entry ending in a carriage return loses it,
    // since the reader takes a CR before the line end as part of the line end.
    const std::string copy = ScratchPathOf("copy.lst");
    if (list.SaveAs(copy) != 1) {
        report.Fail("SaveAs into the scratch folder failed");
        return;
    }
    if (list.IsModified() != 0) report.Fail("the list is still modified after it was written");
    std::vector<std::string> reread;
    if (!ImageList::ReadListFile(copy, reread)) report.Fail("the written list cannot be read");
    std::vector<std::string> expected = entries;
    for (std::string& entry : expected)
        if (!entry.empty() && entry.back() == '\r') entry.pop_back();
    if (reread != expected) report.Fail("the entries changed through WriteList and reading");

    // Editing operations on whatever was read.
    list.SetSelection(list.GetCount() / 2);
    (void)list.StatusText();
    list.AddMissing();
    list.Sort();
    list.SetSelection(0);
    list.Delete();
    // One entry added, the first deleted: the count is back (a list of one
    // entry is emptied by Delete).
    const int expected_count = entries.empty() ? 0 : static_cast<int>(entries.size());
    if (list.GetCount() != expected_count)
        report.Fail("Add Missing then Delete did not give back the count");
    if (list.WriteList() != 1) report.Fail("WriteList over an existing list failed");

    ImageList reopened;
    if (reopened.Open(copy) != 1) report.Fail("Open of the written list failed");
    if (reopened.GetCount() != list.GetCount()) report.Fail("Open read another count");

    ExpectOnlyFiles({"input.lst", "copy.lst"}, report);
}

}  // namespace orvi::fuzz
