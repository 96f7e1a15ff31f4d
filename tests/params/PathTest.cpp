/*
 * Checks that a path text is cut into folder, name, title and extension, that names are joined and
 * looked up on disk, and that ReplacingFile puts new content under a name only on Commit. The
 * split cases work on text alone, while the other tests use relative names in the fixture's
 * folder_ and so need it to be the working directory. The ReplacingFile tests go through Open,
 * Write and Commit, then look at what the final name holds and, in several, at what else is left
 * in the folder.
 */
#include "params/Path.h"
#include "support/TestFolder.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

struct SplitCase {
    const char* full;
    const char* folder;
    const char* name;
    const char* title;
    const char* extension;
};

class PathSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(PathSplit, SplitsFolderNameTitleExtension) {
    const SplitCase& c = GetParam();
    Path path(c.full);
    EXPECT_EQ(path.GetFull(), c.full);
    EXPECT_EQ(path.GetDir(), c.folder);
    EXPECT_EQ(path.GetNameExt(), c.name);
    EXPECT_EQ(path.GetTitle(), c.title);
    EXPECT_EQ(path.GetExt(), c.extension);
}

// The folder ends before the last separator, and the last dot after it parts title from extension:
// "dir.d/name" has no extension because its dot lies in the folder. "/a.img" and "a.img" both give
// an empty folder, so of the two only GetFull tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Table, PathSplit,
    ::testing::Values(
        // Windows-made paths split at the backslash.
        SplitCase{"C:\\data\\img\\a.b.img", "C:\\data\\img", "a.b.img", "a.b", "img"},
        SplitCase{"C:\\data\\", "C:\\data", "", "", ""},
        // Linux paths split at the slash.
        SplitCase{"/data/img/a.b.img", "/data/img", "a.b.img", "a.b", "img"},
        SplitCase{"/data/", "/data", "", "", ""},
        SplitCase{"/a.img", "", "a.img", "a", "img"},
        // The last separator of either kind wins.
        SplitCase{"lists/win\\x.lst", "lists/win", "x.lst", "x", "lst"},
        SplitCase{"lists\\win/x.lst", "lists\\win", "x.lst", "x", "lst"},
        // No folder, no extension, dots in folders, leading and trailing dots.
        SplitCase{"a.img", "", "a.img", "a", "img"},
        SplitCase{"dir/noext", "dir", "noext", "noext", ""},
        SplitCase{"dir.d/name", "dir.d", "name", "name", ""},
        SplitCase{".hidden", "", ".hidden", "", "hidden"},
        SplitCase{"a.", "", "a.", "a", ""},
        SplitCase{"", "", "", "", ""}));

class PathFiles : public InTempFolder {};

TEST_F(PathFiles, ExistsForFilesAndFoldersOnly) {
    WriteFile("here.img", "x");
    fs::create_directory("sub");
    EXPECT_EQ(Path("here.img").Exists(), 1);
    EXPECT_EQ(Path("sub").Exists(), 1);
    EXPECT_EQ(Path((folder_ / "here.img").string()).Exists(), 1);
    EXPECT_EQ(Path("absent.img").Exists(), 0);
    EXPECT_EQ(Path("sub/absent.img").Exists(), 0);
    EXPECT_EQ(Path("").Exists(), 0);
}

TEST_F(PathFiles, JoinLeavesANameWithoutFolderAlone) {
    EXPECT_EQ(Path::Join("", "a.img"), "a.img");
    EXPECT_EQ(Path::Join("data", "a.img"), "data/a.img");
    // The slash is added whatever the folder ends with, so "/" yields two.
    EXPECT_EQ(Path::Join("/", "a.img"), "//a.img");
}

// Only the final name and no temporary file remain in the folder.
static void ExpectOnlyFile(const fs::path& folder, const std::string& name) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        ++count;
        EXPECT_EQ(entry.path().filename().string(), name);
    }
    EXPECT_EQ(count, name.empty() ? 0 : 1);
}

TEST_F(PathFiles, ReplacingFileReplacesOnlyOnCommit) {
    WriteFile("out.bin", "old content");
    {
        ReplacingFile file("out.bin");
        ASSERT_TRUE(file.Open());
        EXPECT_TRUE(file.Write("new", 3));
        // The final name keeps its old content until the commit.
        EXPECT_EQ(ReadFile("out.bin"), "old content");
        EXPECT_TRUE(fs::exists(file.TemporaryName()));
        EXPECT_TRUE(file.Commit());
    }
    EXPECT_EQ(ReadFile("out.bin"), "new");
    ExpectOnlyFile(folder_, "out.bin");
}

TEST_F(PathFiles, ReplacingFileNotCommittedLeavesTheOldFile) {
    WriteFile("out.bin", "old content");
    {
        ReplacingFile file("out.bin");
        ASSERT_TRUE(file.Open());
        // Without Commit, the end of the scope must discard these bytes and the temporary file.
        file.Write("partial", 7);
    }
    EXPECT_EQ(ReadFile("out.bin"), "old content");
    ExpectOnlyFile(folder_, "out.bin");
}

TEST_F(PathFiles, ReplacingFileCannotOpenInAMissingOrNonFolder) {
    WriteFile("plain", "x");
    ReplacingFile missing("nowhere/out.bin");
    EXPECT_FALSE(missing.Open());
    EXPECT_EQ(missing.Stream(), nullptr);
    EXPECT_FALSE(missing.Commit());
    ReplacingFile underFile("plain/out.bin");
    EXPECT_FALSE(underFile.Open());
}

// A file nobody may write (the superuser counts as a user here) is not
// replaced, and no temporary file is left behind.
TEST_F(PathFiles, ReplacingFileRefusesAWriteProtectedFile) {
    WriteFile("out.bin", "old content");
    // The folder stays writable, and a rename needs no write permission on the file it replaces,
    // so the refusal has to come from a check of the file itself.
    fs::permissions("out.bin", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ReplacingFile file("out.bin");
    errno = 0;
    EXPECT_FALSE(file.Open());
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(file.Stream(), nullptr);
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(ReadFile("out.bin"), "old content");
    ExpectOnlyFile(folder_, "out.bin");
}

// An ordinary user may not replace a file that only its owner may write,
// even in a folder where the user may create files.
TEST_F(PathFiles, ReplacingFileRefusesAFileOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to run as the superuser to act as another user";
    WriteFile("theirs.bin", "old content");
    fs::permissions("theirs.bin", fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::others_read);
    fs::permissions(folder_, fs::perms::all);
    // A superuser who changes to another user id this way cannot change back, so a child process
    // does it and the parent keeps its rights.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group goes first, since after setuid the right to change it is gone. _exit skips the
    // fixture's cleanup, which belongs to the parent. Exit code 3 means the identity could not
    // change, 1 that the foreign file opened, 2 that the new file failed.
    if (child == 0) {
        // As "nobody": the folder is open to all, the file is not.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ReplacingFile refused("theirs.bin");
        if (refused.Open()) ::_exit(1);
        ReplacingFile created("mine.bin");
        if (!created.Open() || !created.Write("x", 1) || !created.Commit()) ::_exit(2);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile("theirs.bin"), "old content");
    EXPECT_EQ(ReadFile("mine.bin"), "x");
}

// A replaced file keeps its permissions; a new one gets those of a new file.
TEST_F(PathFiles, ReplacingFileKeepsThePermissionsOfTheReplacedFile) {
    using P = fs::perms;
    // The last mode, 0200, covers a file that may be replaced though its permissions let nobody
    // read it.
    for (P mode : {P::owner_read | P::owner_write, P::owner_all | P::group_read | P::group_exec,
                   P::owner_read | P::owner_write | P::group_read | P::group_write | P::others_read,
                   P::owner_write}) {
        SCOPED_TRACE(static_cast<int>(mode));
        WriteFile("out.bin", "old");
        fs::permissions("out.bin", mode);
        ReplacingFile file("out.bin");
        ASSERT_TRUE(file.Open());
        EXPECT_TRUE(file.Write("new", 3));
        EXPECT_TRUE(file.Commit());
        EXPECT_EQ(fs::status("out.bin").permissions() & P::all, mode);
        // Under mode 0200 an ordinary user's ReadFile could not open the file.
        fs::permissions("out.bin", P::owner_read | P::owner_write);
        EXPECT_EQ(ReadFile("out.bin"), "new");
        fs::remove("out.bin");
    }
    // umask can be read only by setting it, so the second call puts it back. With a mask of 022
    // the new file gets 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ReplacingFile fresh("fresh.bin");
    ASSERT_TRUE(fresh.Open());
    EXPECT_TRUE(fresh.Commit());
    EXPECT_EQ(static_cast<mode_t>(fs::status("fresh.bin").permissions() & P::all), 0666 & ~mask);
}

// A file-size limit makes writes fail like a full disk.
TEST_F(PathFiles, ReplacingFileWriteErrorKeepsTheOldFile) {
    WriteFile("out.bin", "old content");
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; ignored, it leaves the write to fail with an error.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops, so the saved value can be put back without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool committed = true;
    {
        ReplacingFile file("out.bin");
        // Kept in a variable instead of asserted: an early return would leave the limit and the
        // signal setting in force for later tests.
        bool opened = file.Open();
        std::string block(100000, 'x');
        // The result is not looked at, because buffered output may fail only at Commit.
        if (opened) file.Write(block.data(), block.size());
        committed = opened && file.Commit();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(committed);
    EXPECT_EQ(ReadFile("out.bin"), "old content");
    ExpectOnlyFile(folder_, "out.bin");
}

}  // namespace
