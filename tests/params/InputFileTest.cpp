#include "params/InputFile.h"
#include "support/TestFolder.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

using orvi::testing::InTempFolder;
using orvi::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

class InputFile : public InTempFolder {};

// What readers may open: regular files (also through links), and folders and
// names where nothing is, which their own open reports; pipes and devices are
// refused with a reason on trace_err.
TEST_F(InputFile, OnlyRegularFilesAreRead) {
    WriteFile("plain.img", "x");
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    fs::create_directory("folder");
    fs::create_symlink("plain.img", "link-to-plain");
    fs::create_symlink("pipe", "link-to-pipe");
    struct Case {
        const char* path;
        const char* kind;  // nullptr: accepted
    };
    const Case cases[] = {
        {"plain.img", nullptr},
        {"link-to-plain", nullptr},
        {"absent.img", nullptr},
        {"folder/absent.img", nullptr},
        {"", nullptr},
        {"pipe", "a named pipe"},
        {"link-to-pipe", "a named pipe"},
        {"/dev/zero", "a character device"},
        {"/dev/null", "a character device"},
        {"folder", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FlushTraces();
        fs::remove("stderr.txt");
        const std::string expected =
            c.kind ? std::string(c.path) + " is " + c.kind + ", not a regular file: it is not read\n"
                   : std::string();
        EXPECT_EQ(NotARegularFile(c.path), expected);
        EXPECT_EQ(AcceptInputFile(c.path), c.kind == nullptr);
        EXPECT_EQ(TraceErr(), expected);
    }
}

}  // namespace
