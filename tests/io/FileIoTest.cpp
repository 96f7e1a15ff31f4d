/*
 * Checks whole reads and writes at an offset, the removal of leftover files by process number, and
 * a staging file that keeps fixed-size lines behind a header. File names are relative to the
 * folder the fixture provides. The staging tests share one layout, a 4-byte header and two lines
 * of 3 bytes, and go through Create, line access and Close in that order.
 */
#include "io/FileIo.h"
#include "io/StagingFile.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::WriteFile;

namespace {

class FileIoTest : public InTempFolder {};

const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

TEST_F(FileIoTest, WholeReadsAndWritesAtAnOffset) {
    const int fd = ::open("data", O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // The tail goes first: 5 bytes at offset 6 leave a gap at 0 to 5, which the next call fills,
    // so the offset and not the order of calls decides the place.
    ASSERT_TRUE(orvi::io::WriteFully(fd, Bytes("world"), 5, 6));
    ASSERT_TRUE(orvi::io::WriteFully(fd, Bytes("hello "), 6, 0));
    unsigned char got[5] = {};
    ASSERT_TRUE(orvi::io::ReadFully(fd, got, 5, 6));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 5), "world");
    // Past the end the read is short: refused with EIO, not a partial success.
    errno = 0;
    // The file has 11 bytes, so of the 5 asked for only the 3 at offsets 8 to 10 exist.
    EXPECT_FALSE(orvi::io::ReadFully(fd, got, 5, 8));
    EXPECT_EQ(errno, EIO);
    ::close(fd);
    EXPECT_EQ(ReadFile("data"), "hello world");
}

TEST_F(FileIoTest, ErrorsOfAClosedDescriptorAreReported) {
    unsigned char byte = 0;
    errno = 0;
    EXPECT_FALSE(orvi::io::ReadFully(-1, &byte, 1, 0));
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(orvi::io::WriteFully(-1, &byte, 1, 0));
    EXPECT_EQ(orvi::io::ErrnoText(ENOSPC), "No space left on device");
}

TEST_F(FileIoTest, LeftoversOfGoneProcessesAreRemovedOthersKept) {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and the flushing of stdio buffers copied from the test
    // program.
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    // An ended child keeps its process number until its parent waits for it.
    int status = 0;
    ::waitpid(child, &status, 0);  // its number now names no process
    const std::string gone = "r.img.part" + std::to_string(child) + "_1";
    const std::string mine = "r.img.part" + std::to_string(::getpid()) + "_1";
    // Only the first name carries the number of an ended process; partX has no number, and r.img
    // is the result itself.
    for (const std::string& name : {gone, mine, std::string("r.img.partX_1"), std::string("r.img")})
        WriteFile(name, "x");
    orvi::io::RemoveLeftoversOfGoneProcesses("r.img", "r.img.part", '_');
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_TRUE(fs::exists("r.img.partX_1"));
    EXPECT_TRUE(fs::exists("r.img"));
    orvi::io::RemoveLeftoversOfThisProcess("./r.img", "r.img.part", '_');
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists("r.img"));
}

TEST_F(FileIoTest, StagingFileHoldsLinesAfterItsHeaderAndKnowsWhenComplete) {
    orvi::io::StagingFile file("r.running", "HEAD", 3, 2);
    std::string error;
    ASSERT_TRUE(file.Create(false, "r", error)) << error;
    ASSERT_TRUE(file.WriteLines(1, 1, Bytes("abc"), error)) << error;
    EXPECT_FALSE(file.CheckComplete(error));
    EXPECT_EQ(error, "the result r.running is incomplete");
    ASSERT_TRUE(file.WriteLines(2, 1, Bytes("def"), error)) << error;
    ASSERT_TRUE(file.CheckComplete(error)) << error;
    unsigned char part[2] = {};
    // Lines count from 1, but the byte position counts from 0: 1 skips the d of "def".
    ASSERT_TRUE(file.ReadLinePart(2, 1, 2, part, error)) << error;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(part), 2), "ef");
    ASSERT_TRUE(file.Close(error)) << error;
    EXPECT_EQ(ReadFile("r.running"), "HEADabcdef");
}

TEST_F(FileIoTest, StagingFileResumesOnlyItsOwnFile) {
    {
        orvi::io::StagingFile first("r.running", "HEAD", 3, 2);
        std::string error;
        ASSERT_TRUE(first.Create(false, "r", error)) << error;
        ASSERT_TRUE(first.WriteLines(1, 1, Bytes("abc"), error)) << error;
        ASSERT_TRUE(first.Close(error)) << error;
    }
    struct Case {
        std::string header;
        bool resumes;
    };
    // HEAX is as long as HEAD, so the file's 7 bytes fit both cases and only the header's content
    // can tell them apart.
    for (const Case& c : {Case{"HEAD", true}, Case{"HEAX", false}}) {
        orvi::io::StagingFile again("r.running", c.header, 3, 2);
        std::string error;
        EXPECT_EQ(again.Create(true, "r", error), c.resumes) << c.header;
        if (!c.resumes) {
            EXPECT_EQ(error, "the unfinished result r.running is missing or not this run's");
            continue;
        }
        unsigned char line[3] = {};
        ASSERT_TRUE(again.ReadLines(1, 1, line, error)) << error;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(line), 3), "abc");
    }
    // A refused resume leaves the file that is not its own in place.
    EXPECT_EQ(ReadFile("r.running"), "HEADabc");
}

}  // namespace
