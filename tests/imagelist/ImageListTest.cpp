/*
 * Checks how an image list is read from text, edited in memory and written back. Reading first
 * decides between the numbered list format and a plain list of paths, then splits each line into
 * an entry and an optional date. Edits act on the entries, the selection and a modified flag, and
 * the tests pin down which calls change which. Most file tests write a small file, load it by
 * constructor or Open, and compare the entries or the bytes saved again.
 */
#include "imagelist/ImageList.h"
#include "support/TestFolder.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::WriteFile;
namespace fs = std::filesystem;
using Entries = std::vector<std::string>;

namespace {

// Relative file names in these tests land in the temporary folder, which is also reachable as
// folder_.
class ImageListFile : public InTempFolder {};

TEST_F(ImageListFile, WritesHeaderAndNumberedLinesAndReadsThemBack) {
    ImageList list;
    list.AddFiles({"a.img", "b.img"});
    ASSERT_EQ(list.SaveAs("two.lst"), 1);
    EXPECT_EQ(ReadFile("two.lst"), "Files, A\n1, a.img\n2, b.img\n");
    // AddFiles had set the flag; a successful save clears it.
    EXPECT_EQ(list.IsModified(), 0);

    ImageList back("two.lst");
    EXPECT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.Entries(), (Entries{"a.img", "b.img"}));
    EXPECT_EQ(back.GetListFileName(), "two.lst");
    EXPECT_EQ(back.IsModified(), 0);
}

TEST_F(ImageListFile, NumbersGrowWithoutFill) {
    ImageList list;
    // Entries count from 0 but line numbers from 1, so f8 is on line number 9 and f9 on 10. The
    // numbers are not padded to a common width.
    for (int i = 0; i < 10; ++i) list.AddFile("f" + std::to_string(i));
    list.SaveAs("ten.lst");
    std::string text = ReadFile("ten.lst");
    EXPECT_NE(text.find("\n9, f8\n10, f9\n"), std::string::npos);
}

struct LineCase {
    const char* line;
    const char* entry;
};

class ListLine : public ::testing::TestWithParam<LineCase> {};

// In "12,x.img" the comma is at index 2, so the entry starts at index 4 and is ".img". When
// nothing stands at that place, as in "5,", the entry is empty.
TEST_P(ListLine, KeepsTheTextTwoCharactersAfterTheFirstComma) {
    EXPECT_EQ(ImageList::EntryFromLine(GetParam().line), GetParam().entry);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ListLine,
    ::testing::Values(LineCase{"1, a.img", "a.img"},
                      // The character after the comma is dropped whatever it is.
                      LineCase{"12,x.img", ".img"},
                      // Only the first comma counts.
                      LineCase{"3, a,b.img", "a,b.img"},
                      LineCase{"4, missing", "missing"},
                      // The number in front is not checked.
                      LineCase{"x, y.img", "y.img"},
                      // Without comma only the first character goes.
                      LineCase{"abc.img", "bc.img"},
                      LineCase{"5,", ""},
                      LineCase{"5, ", ""},
                      LineCase{"", ""}));

TEST_F(ImageListFile, ReadsWindowsLineEndsMissingEntriesAndSkipsTheHeaderUnread) {
    // The first line is no known header, but it is skipped because numbered lines follow. The
    // carriage returns go, while the backslashes in the path stay.
    WriteFile("win.lst", "anything at all\r\n1, a.img\r\n2, missing\r\n3, C:\\d\\c.img\r\n");
    ImageList list("win.lst");
    EXPECT_EQ(list.Entries(), (Entries{"a.img", "missing", "C:\\d\\c.img"}));
}

// A plain list, one path a line (as "ls *.tif > dates.lst" makes): every line
// that is not blank is an entry, kept whole and in order.
TEST_F(ImageListFile, PlainListIsOneEntryALineKeptWhole) {
    struct Case {
        const char* name;
        std::string text;
        Entries entries;
    };
    // A line of spaces counts as blank, yet the spaces after "b c.tif" are kept. Neither a comma
    // without a number in front ("x, y.tif") nor leading digits without a comma ("20190105.tif")
    // turn the file into a numbered list.
    const Case cases[] = {
        {"ls in another folder", "../a_tifs/x.tif\n../a_tifs/y.tif\n../a_tifs/z.tif\n",
         {"../a_tifs/x.tif", "../a_tifs/y.tif", "../a_tifs/z.tif"}},
        {"one line, no line end", "d01.tif", {"d01.tif"}},
        {"Windows line ends, blank lines", "C:\\d\\a.tif\r\n\r\n  \r\nb c.tif  \r\n",
         {"C:\\d\\a.tif", "b c.tif  "}},
        {"missing dates and commas", "a.tif\nmissing\nx, y.tif\n20190105.tif\n",
         {"a.tif", "missing", "x, y.tif", "20190105.tif"}},
        {"a first line that is not the header", "Files A.tif\nb.tif\n", {"Files A.tif", "b.tif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("plain.lst", c.text);
        EXPECT_EQ(ImageList("plain.lst").Entries(), c.entries);
    }
}

// The list format reads as it always did: the first line is skipped unread
// when it is the header or when numbered lines follow it, and each later line
// gives EntryFromLine.
TEST_F(ImageListFile, ListFormatIsRecognisedByItsHeaderOrItsNumberedLines) {
    struct Case {
        std::string text;
        Entries entries;
    };
    // The header alone is enough, so "abc.img" loses its first character even without a number. In
    // the last case "  7,y.img" counts as numbered despite its indent; "x.img" is therefore
    // skipped as a first line and the entry becomes ".img".
    const Case cases[] = {
        {"Files, A\n1, a.img\n2, missing\n", {"a.img", "missing"}},
        {"Files, A\nabc.img\n", {"bc.img"}},
        {"Files, A\n", {}},
        {"Files,B\n1, a.img\n", {"a.img"}},
        {"my list\n1, a.img\nb.img\n", {"a.img", ".img"}},
        {"x.img\n  7,y.img\n", {".img"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile("format.lst", c.text);
        EXPECT_EQ(ImageList("format.lst").Entries(), c.entries);
    }
}

// The list dialog writes what it read in the list format: a plain list opened
// and saved keeps every entry.
TEST_F(ImageListFile, PlainListIsSavedInTheListFormatWithEveryEntry) {
    WriteFile("dates.lst", "../a_tifs/x.tif\n../a_tifs/y.tif\nmissing\n");
    ImageList list;
    ASSERT_EQ(list.Open("dates.lst"), 1);
    // WriteList goes to the name that Open took over, so the plain file itself is replaced by the
    // numbered format.
    ASSERT_EQ(list.WriteList(), 1);
    EXPECT_EQ(ReadFile("dates.lst"), "Files, A\n1, ../a_tifs/x.tif\n2, ../a_tifs/y.tif\n3, missing\n");
    EXPECT_EQ(ImageList("dates.lst").Entries(), (Entries{"../a_tifs/x.tif", "../a_tifs/y.tif", "missing"}));
}

TEST_F(ImageListFile, LastLineWithoutLineEndAndLongLinesAreRead) {
    // A name of 100000 characters shows that a line is not cut at a fixed buffer size.
    std::string longName(100000, 'n');
    WriteFile("long.lst", "Files, A\n1, " + longName + "\n2, last.img");
    ImageList list("long.lst");
    EXPECT_EQ(list.Entries(), (Entries{longName, "last.img"}));
}

TEST_F(ImageListFile, MissingOrEmptyFileGivesEmptyListUnderItsName) {
    WriteFile("empty.lst", "");
    WriteFile("header.lst", "Files, A\n");
    // An absent file, an empty one and one with just a header look alike after construction: no
    // entries, but the given name is kept.
    for (const char* name : {"absent.lst", "empty.lst", "header.lst"}) {
        ImageList list(name);
        EXPECT_EQ(list.GetCount(), 0) << name;
        EXPECT_EQ(list.GetListFileName(), name);
        EXPECT_EQ(list.GetWindowTitle(), name);
        EXPECT_FALSE(list.NeedsName());
    }
    // Save then writes to the given name without asking.
    ImageList absent("absent.lst");
    absent.AddMissing();
    EXPECT_EQ(absent.WriteList(), 1);
    EXPECT_EQ(ReadFile("absent.lst"), "Files, A\n1, missing\n");
}

TEST_F(ImageListFile, NullNameIsANewList) {
    ImageList list(nullptr);
    EXPECT_EQ(list.GetListFileName(), "New");
    EXPECT_TRUE(list.NeedsName());
    std::string name = "unchanged";
    // There is no entry 0, so the output string must be left as it was; the overload without an
    // index does overwrite it.
    list.GetFileName(0, name);
    EXPECT_EQ(name, "unchanged");
    list.GetListFileName(name);
    EXPECT_EQ(name, "New");
}

TEST_F(ImageListFile, ImageFolderFromTheFirstEntryNextToTheList) {
    fs::create_directories("lists");
    WriteFile("lists/a.img", "x");
    WriteFile("lists/s.lst", "Files, A\n1, a.img\n2, b.img\n");
    // The entry "a.img" has no folder of its own and is looked up relative to the list's folder,
    // not the working directory.
    ImageList list("lists/s.lst");
    EXPECT_EQ(list.GetListFolder(), "lists");
    EXPECT_EQ(list.GetImageFolder(), "lists");

    // A first entry that does not exist gives no image folder.
    WriteFile("lists/t.lst", "Files, A\n1, missing\n2, a.img\n");
    // The existing second entry does not help, because the first one alone decides the image
    // folder.
    EXPECT_EQ(ImageList("lists/t.lst").GetImageFolder(), "");
}

TEST_F(ImageListFile, AddFileKeepsTheNameAndTakesTheFolderOfExistingFiles) {
    fs::create_directories("imgs");
    WriteFile("imgs/x.img", "x");
    ImageList list;
    list.AddFile((folder_ / "imgs" / "x.img").string());
    EXPECT_EQ(list.GetImageFolder(), (folder_ / "imgs").string());
    // This file does not exist, so its name is added but the folder found earlier stays.
    list.AddFile("/nowhere/y.img");
    EXPECT_EQ(list.GetImageFolder(), (folder_ / "imgs").string());
    list.AddFile("C:\\win\\z.IMG");
    EXPECT_EQ(list.Entries(), (Entries{"x.img", "y.img", "z.IMG"}));
    EXPECT_EQ(list.IsModified(), 0);
    // AddFile left the flag alone, while AddFiles sets it even when given nothing to add.
    list.AddFiles({});
    EXPECT_EQ(list.IsModified(), 1);
}

TEST_F(ImageListFile, WriteListFailureKeepsTheOldListAndTheModifiedFlag) {
    WriteFile("plain", "not a folder");
    ImageList list;
    list.AddFiles({"a.img"});
    // "plain" is a regular file, so no list can be created below it. The call returns 0 and the
    // entries still count as unsaved.
    EXPECT_EQ(list.SaveAs("plain/x.lst"), 0);
    EXPECT_EQ(list.IsModified(), 1);
    EXPECT_EQ(list.SaveAs("nowhere/x.lst"), 0);

    // Replacing an existing list: the old text stays until the new is complete,
    // and no temporary file is left behind.
    WriteFile("keep.lst", "Files, A\n1, old.img\n");
    ImageList keep("keep.lst");
    keep.AddFiles({"new.img"});
    ASSERT_EQ(keep.WriteList(), 1);
    EXPECT_EQ(ReadFile("keep.lst"), "Files, A\n1, old.img\n2, new.img\n");
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2);  // plain and keep.lst
}

// Lists made on Windows: "\" separates folders and trailing spaces are not
// part of the name when the image is opened; the entry stays as written.
struct OpenNameCase {
    const char* entry;
    const char* opened;
};

class ListOpenName : public ::testing::TestWithParam<OpenNameCase> {};

TEST_P(ListOpenName, ReadsBackslashAsFolderSeparatorAndDropsTrailingSpaces) {
    EXPECT_EQ(ImageList::OpenName(GetParam().entry), GetParam().opened);
}

// Only spaces at the end are dropped: leading spaces and a trailing tab belong to the name, and an
// entry of spaces alone becomes empty. "missing " has to come out as "missing", or the marker
// would be taken for a file name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListOpenName,
    ::testing::Values(OpenNameCase{"d01.img", "d01.img"}, OpenNameCase{"sub\\d01.img", "sub/d01.img"},
                      OpenNameCase{"..\\imgs\\a b.img", "../imgs/a b.img"},
                      OpenNameCase{"d01.img   ", "d01.img"}, OpenNameCase{"sub\\d01.img ", "sub/d01.img"},
                      OpenNameCase{"missing ", "missing"}, OpenNameCase{"  lead.img", "  lead.img"},
                      OpenNameCase{"tab.img\t", "tab.img\t"}, OpenNameCase{"   ", ""},
                      OpenNameCase{"/abs/x.img", "/abs/x.img"}, OpenNameCase{"", ""}));

TEST_F(ImageListFile, WindowsEntriesOpenTheirImagesAndAreWrittenBackAsRead) {
    fs::create_directories("lists/sub");
    WriteFile("lists/sub/a.img", "x");
    const std::string text = "Files, A\r\n1, sub\\a.img  \r\n2, missing\r\n";
    WriteFile("lists/w.lst", text);
    ImageList list("lists/w.lst");
    EXPECT_EQ(list.Entries(), (Entries{"sub\\a.img  ", "missing"}));
    EXPECT_EQ(list.GetOpenName(0), "sub/a.img");
    EXPECT_EQ(list.GetOpenName(1), "missing");
    // An index past the last entry gives an empty name.
    EXPECT_EQ(list.GetOpenName(2), "");
    EXPECT_EQ(list.GetFileName(0), "sub\\a.img  ");
    // The first entry is found next to the list through its Windows name.
    EXPECT_EQ(list.GetImageFolder(), "lists/sub");
    // Saving uses the entries as read, with backslash and trailing spaces, not the names used for
    // opening. The line ends do change, from CR LF to LF.
    ASSERT_EQ(list.SaveAs("lists/copy.lst"), 1);
    EXPECT_EQ(ReadFile("lists/copy.lst"), "Files, A\n1, sub\\a.img  \n2, missing\n");
}

// A named pipe is not read (it would block until some process writes to it).
TEST_F(ImageListFile, NamedPipeGivesAnEmptyListWithAReason) {
    ASSERT_EQ(::mkfifo("pipe.lst", 0600), 0);
    ImageList list("pipe.lst");
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetListFileName(), "pipe.lst");
    // The constructor returns no status, so Open is called as well to see the failure; the reason
    // goes to the error trace.
    EXPECT_EQ(list.Open("pipe.lst"), 0);
    EXPECT_NE(TraceErr().find("pipe.lst is a named pipe, not a regular file"), std::string::npos);
}

// A list the user has write-protected is not replaced; a replaced list keeps
// its permissions.
TEST_F(ImageListFile, WriteListKeepsWriteProtectionAndPermissions) {
    using P = fs::perms;
    WriteFile("locked.lst", "Files, A\n1, old.img\n");
    // The folder remains writable, so a rename over the file could still succeed. The list's own
    // permissions must therefore be respected for the old text to survive.
    fs::permissions("locked.lst", P::owner_read | P::group_read | P::others_read);
    ImageList locked("locked.lst");
    locked.AddFiles({"new.img"});
    EXPECT_EQ(locked.WriteList(), 0);
    EXPECT_EQ(locked.IsModified(), 1);
    EXPECT_EQ(ReadFile("locked.lst"), "Files, A\n1, old.img\n");

    WriteFile("shared.lst", "Files, A\n1, old.img\n");
    // Group write is a bit that a common umask such as 022 removes from new files, so finding it
    // afterwards shows that the mode was carried over to the replaced list.
    const P mode = P::owner_read | P::owner_write | P::group_read | P::group_write;
    fs::permissions("shared.lst", mode);
    ImageList shared("shared.lst");
    shared.AddFiles({"new.img"});
    EXPECT_EQ(shared.WriteList(), 1);
    EXPECT_EQ(ReadFile("shared.lst"), "Files, A\n1, old.img\n2, new.img\n");
    EXPECT_EQ(fs::status("shared.lst").permissions() & P::all, mode);
}

// These tests edit a list in memory and need no temporary folder. Fill does not set the modified
// flag, so a flag seen later comes from the edit under test.
class ImageListEdit : public ::testing::Test {
protected:
    ImageList list_;
    void Fill(const Entries& entries) { list_.SetEntries(entries); }
};

TEST_F(ImageListEdit, AddMissingBeforeSelectionOrAtTheEnd) {
    Fill({"a", "b"});
    list_.AddMissing();
    EXPECT_EQ(list_.Entries(), (Entries{"a", "b", "missing"}));
    EXPECT_EQ(list_.IsModified(), 1);
    // With index 1 selected the new entry goes in front of "b", which moves to index 2, and the
    // selection moves along with it.
    list_.SetSelection(1);
    list_.AddMissing();
    EXPECT_EQ(list_.Entries(), (Entries{"a", "missing", "b", "missing"}));
    EXPECT_EQ(list_.GetSelection(), 2);  // still on "b"
}

TEST_F(ImageListEdit, DeleteSelectsTheItemNowAtThatPlace) {
    Fill({"a", "b", "c"});
    list_.SetSelection(1);
    list_.Delete();
    EXPECT_EQ(list_.Entries(), (Entries{"a", "c"}));
    EXPECT_EQ(list_.GetSelection(), 1);
    list_.Delete();  // the last one: the new last one is selected
    EXPECT_EQ(list_.Entries(), (Entries{"a"}));
    EXPECT_EQ(list_.GetSelection(), 0);
    EXPECT_EQ(list_.IsModified(), 1);
}

TEST_F(ImageListEdit, DeleteWithoutSelection) {
    Fill({"a", "b"});
    list_.Delete();  // several entries, nothing selected: nothing deleted
    EXPECT_EQ(list_.GetCount(), 2);
    // The flag is set although nothing was deleted; an empty list is the case where Delete leaves
    // it clear.
    EXPECT_EQ(list_.IsModified(), 1);

    ImageList one;
    one.SetEntries({"only"});
    one.Delete();  // exactly one entry: the list is emptied
    EXPECT_EQ(one.GetCount(), 0);
    EXPECT_EQ(one.IsModified(), 1);

    ImageList none;
    none.Delete();
    EXPECT_EQ(none.IsModified(), 0);
}

// In byte order capitals come before small letters, so "A.img" precedes "a.img". The selection is
// cleared rather than moved along with its entry.
TEST_F(ImageListEdit, SortIsByteOrderAndDoesNotModify) {
    Fill({"b.img", "A.img", "a.img"});
    list_.SetSelection(0);
    list_.Sort();
    EXPECT_EQ(list_.Entries(), (Entries{"A.img", "a.img", "b.img"}));
    EXPECT_EQ(list_.GetSelection(), -1);
    EXPECT_EQ(list_.IsModified(), 0);
}

TEST_F(ImageListEdit, MoveByDraggingFollowsTheSelectionAndDoesNotModify) {
    Fill({"a", "b", "c", "d"});
    list_.SetSelection(2);  // "c"
    // The second argument is the index the entry has after the move: "a" ends at 3, and "c" slides
    // from 2 to 1 with the selection.
    list_.Move(0, 3);
    EXPECT_EQ(list_.Entries(), (Entries{"b", "c", "d", "a"}));
    EXPECT_EQ(list_.GetSelection(), 1);
    list_.Move(1, 0);
    EXPECT_EQ(list_.Entries(), (Entries{"c", "b", "d", "a"}));
    EXPECT_EQ(list_.GetSelection(), 0);
    // An entry moved from behind the selection to its front pushes the selected "c" from 0 to 1.
    list_.Move(3, 0);
    EXPECT_EQ(list_.Entries(), (Entries{"a", "c", "b", "d"}));
    EXPECT_EQ(list_.GetSelection(), 1);
    list_.Move(9, 0);  // not an entry: nothing
    EXPECT_EQ(list_.GetCount(), 4);
    EXPECT_EQ(list_.IsModified(), 0);
}

TEST_F(ImageListEdit, ResetAndNewKeepTheModifiedFlag) {
    ImageList named("x.lst");
    named.SetEntries({"a"});
    named.AddMissing();
    // Reset drops the entries but keeps the name, whereas New also puts the name back to "New".
    // The flag set by AddMissing survives both, so neither counts as saving.
    named.Reset();
    EXPECT_EQ(named.GetCount(), 0);
    EXPECT_EQ(named.GetListFileName(), "x.lst");
    EXPECT_EQ(named.GetWindowTitle(), "x.lst");
    EXPECT_EQ(named.IsModified(), 1);
    named.New();
    EXPECT_EQ(named.GetListFileName(), "New");
    EXPECT_EQ(named.GetWindowTitle(), "New");
    EXPECT_EQ(named.IsModified(), 1);
}

// The position is counted from 1, with 0 for no selection, and both numbers are padded to two
// characters but may grow wider. An empty list has no arrow, and without a selection nothing
// follows it.
TEST_F(ImageListEdit, StatusText) {
    EXPECT_EQ(list_.StatusText(), " 0 of  0");
    Fill({"a.img", "b.img", "c.img"});
    EXPECT_EQ(list_.StatusText(), " 0 of  3 -> ");
    list_.SetSelection(1);
    EXPECT_EQ(list_.StatusText(), " 2 of  3 -> b.img");
    // An index outside the three entries clears the selection instead of keeping the previous one.
    list_.SetSelection(7);
    EXPECT_EQ(list_.GetSelection(), -1);
    std::vector<std::string> many(120, "m.img");
    Fill(many);
    list_.SetSelection(99);
    EXPECT_EQ(list_.StatusText(), "100 of 120 -> m.img");
}

TEST_F(ImageListFile, OpenTakesNameTitleEntriesAndFolders) {
    fs::create_directories("d");
    WriteFile("d/a.img", "x");
    WriteFile("d/o.lst", "Files, A\n1, a.img\n2, missing\n");
    ImageList list;
    list.SetEntries({"old"});
    // Sets the modified flag and leaves old entries behind, so that the checks below can tell what
    // Open replaces and what it leaves.
    list.AddMissing();
    ASSERT_EQ(list.Open("d/o.lst"), 1);
    EXPECT_EQ(list.Entries(), (Entries{"a.img", "missing"}));
    EXPECT_EQ(list.GetListFileName(), "d/o.lst");
    EXPECT_EQ(list.GetWindowTitle(), "o.lst");
    EXPECT_EQ(list.GetImageFolder(), "d");
    EXPECT_EQ(list.IsModified(), 1);  // Open does not touch the flag

    // A file without a first line empties the list and keeps the old name.
    WriteFile("void.lst", "");
    // A failed Open still discards the entries, so the list is now empty under the name of the
    // file opened before.
    EXPECT_EQ(list.Open("void.lst"), 0);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetListFileName(), "d/o.lst");
}

}  // namespace

namespace {

// Lines with dates: a third field in the list format, a field after the path
// in a plain list; the last field is a date only when it has a date's shape.
TEST_F(ImageListFile, DatesAreReadFromNumberedAndPlainLines) {
    struct Case {
        const char* name;
        std::string text;
        Entries entries;
        Entries dates;
    };
    // The last field is split off only if it looks like a date, so "c, d.img" stays one name. A
    // line that is nothing but "2023-01-21" is a path, since a date needs a path before it. Spaces
    // at the end are dropped after a date but kept when the line has none.
    const Case cases[] = {
        {"numbered", "Files, A\n1, d01.tif, 2023-01-01\n2, missing, 2023-01-11\n3, d03.tif, 2023-01-21T06:30\n",
         {"d01.tif", "missing", "d03.tif"}, {"2023-01-01", "2023-01-11", "2023-01-21T06:30"}},
        {"numbered, a time after a space", "Files, A\n1, a.img, 2023-01-01 12:00\n", {"a.img"}, {"2023-01-01 12:00"}},
        {"numbered, a name with a comma", "Files, A\n1, a, b.img, 2023-01-01\n2, c, d.img\n",
         {"a, b.img", "c, d.img"}, {"2023-01-01", ""}},
        {"numbered without dates", "Files, A\n1, a.img\n2, missing\n", {"a.img", "missing"}, {"", ""}},
        {"plain, white space", "d01.tif 2023-01-01\nd02.tif\t2023-01-11\nmissing  2023-01-21  \n",
         {"d01.tif", "d02.tif", "missing"}, {"2023-01-01", "2023-01-11", "2023-01-21"}},
        {"plain, comma", "d01.tif, 2023-01-01\nmy d02.tif,2023-01-11T00:00Z\n",
         {"d01.tif", "my d02.tif"}, {"2023-01-01", "2023-01-11T00:00Z"}},
        {"plain, paths with spaces and dates in names",
         "my files/2023-01-01.tif\nmy files/d 2.tif 2023-01-11\n2023-01-21\n",
         {"my files/2023-01-01.tif", "my files/d 2.tif", "2023-01-21"}, {"", "2023-01-11", ""}},
        {"plain without dates", "a.tif\nb c.tif  \n", {"a.tif", "b c.tif  "}, {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("dated.lst", c.text);
        ImageList list("dated.lst");
        EXPECT_EQ(list.Entries(), c.entries);
        EXPECT_EQ(list.Dates(), c.dates);
        // Undated entries among dated ones are not an error.
        EXPECT_EQ(list.DateError(), "");
    }
}

// A date-shaped field that is no date, and dates that do not increase, are
// named with their line.
TEST_F(ImageListFile, MalformedOrDecreasingDatesNameTheirLine) {
    struct Case {
        std::string text;
        const char* says;
    };
    const Case cases[] = {
        {"Files, A\n1, a.tif, 2023-01-01\n2, b.tif, 2023-02-30\n", "line 3: \"2023-02-30\" is not a date"},
        {"a.tif 2023-01-01\nb.tif 2023-13-01\n", "line 2: \"2023-13-01\" is not a date"},
        {"a.tif 2023-01-01\n\nb.tif 2023-01-11T25:00\n", "line 3: \"2023-01-11T25:00\" is not a date"},
        {"Files, A\n1, a.tif, 2023-01-11\n2, b.tif, 2023-01-21\n3, c.tif, 2023-01-01\n",
         "the dates must increase, but line 4 (2023-01-01) does not come after line 3 (2023-01-21)"},
        {"a.tif 2023-01-11\nb.tif 2023-01-11\n", "line 2 (2023-01-11) does not come after line 1 (2023-01-11)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile("bad.lst", c.text);
        ImageList list("bad.lst");
        EXPECT_NE(list.DateError().find(c.says), std::string::npos) << list.DateError();
        // A date error does not stop the reading: all entries are still there, three where the
        // text has "c.tif" and two otherwise.
        EXPECT_EQ(list.GetCount(), 2 + (c.text.find("c.tif") != std::string::npos ? 1 : 0));
    }
}

// Saving keeps the dates; a list without dates is written as it always was.
TEST_F(ImageListFile, DatesAreWrittenBackAndFollowTheirEntries) {
    WriteFile("plain.lst", "b.tif 2023-01-11\na.tif 2023-01-01\nmissing 2023-01-21\n");
    ImageList list("plain.lst");
    ASSERT_EQ(list.DateError(), "the dates must increase, but line 2 (2023-01-01) does not come after line 1 (2023-01-11)");
    list.Sort();  // every entry has a date: by date
    EXPECT_EQ(list.Entries(), (Entries{"a.tif", "b.tif", "missing"}));
    list.SetSelection(1);
    list.AddMissing();  // no date
    // Before the move the list is a, undated missing, b, missing of 2023-01-21. Taking index 3 to
    // the front must carry its date along, so that the two "missing" entries are not confused.
    list.Move(3, 0);
    ASSERT_EQ(list.SaveAs("out.lst"), 1);
    EXPECT_EQ(ReadFile("out.lst"),
              "Files, A\n1, missing, 2023-01-21\n2, a.tif, 2023-01-01\n3, missing\n4, b.tif, 2023-01-11\n");
    // What a view gives back keeps the dates of its entries.
    list.SetEntries({"b.tif", "a.tif", "missing", "missing"});
    EXPECT_EQ(list.Dates(), (Entries{"2023-01-11", "2023-01-01", "2023-01-21", ""}));
    ImageList back("out.lst");
    // The file was saved before SetEntries reordered the list, so the dates come back in the saved
    // order, with an empty one for the undated line.
    EXPECT_EQ(back.Dates(), (Entries{"2023-01-21", "2023-01-01", "", "2023-01-11"}));

    WriteFile("same.lst", "Files, A\n1, a.tif, 2023-01-01\n2, b.tif, 2023-01-11\n");
    ImageList same("same.lst");
    // Numbers, separators and dates must come out exactly as they went in, so saving an unchanged
    // dated list leaves the same bytes.
    ASSERT_EQ(same.WriteList(), 1);
    EXPECT_EQ(ReadFile("same.lst"), "Files, A\n1, a.tif, 2023-01-01\n2, b.tif, 2023-01-11\n");
}

}  // namespace
