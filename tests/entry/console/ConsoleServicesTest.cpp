// The command line's start-up: one call connects progress on standard error
// (Ctrl-C as Cancel), printed message boxes, the shared settings store and the
// figures of the detection test.
#include "entry/ConsoleServices.h"
#include "platform/Popups.h"
#include "platform/Settings.h"
#include "plot/SignalDisplay.h"
#include "progress/ProgDlg.h"
#include "season/Detection.h"
#include "season/SignalFile.h"
#include "support/TestFolder.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

using namespace orvi::platform;
using orvi::testing::InTempFolder;
using orvi::testing::WriteFile;

namespace {

class ConsoleServicesTest : public InTempFolder {
protected:
    // The base set-up goes first, so that the services are installed with the temporary folder
    // already in place.
    void SetUp() override {
        InTempFolder::SetUp();
        cancelRequests_ = 0;
        InstallConsoleServices(&cancelRequests_);
    }
    // Handed over by address and raised by a test in place of a signal; atomic because a real
    // request arrives from outside the normal flow of the program.
    std::atomic<int> cancelRequests_{0};
};

}  // namespace

TEST_F(ConsoleServicesTest, MessageBoxesArePrintedAndAnsweredWithTheFirstButton) {
    ::testing::internal::CaptureStderr();
    const Answer answer = MessageBox(nullptr, "Some of images in the serie have different format",
                                     "IDA serie error...", Buttons::OkCancel);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, Answer::Ok);
    EXPECT_EQ(printed,
              "warning: IDA serie error...: Some of images in the serie have different format\n");
    // A console has nobody to pick a file, so even an untouched request comes back at once with ok
    // false.
    FileRequest request;
    EXPECT_FALSE(FileDialog(nullptr, request).ok);
}

TEST_F(ConsoleServicesTest, SettingsGoToTheStoreTheDesktopProgramReads) {
    ASSERT_TRUE(CurrentSettings().WriteString("Settings", "Recent", "cam.ini"));
    // A second store opened on the same path must find the value, which proves that it reached the
    // file and not just the memory of CurrentSettings(). Had it not, the read would give "none".
    FileSettingsStore company(SettingsFilePath(kSettingsCompany, kSettingsApplication));
    EXPECT_EQ(company.ReadString("Settings", "Recent", "none"), "cam.ini");
}

TEST_F(ConsoleServicesTest, ProgressGoesToStandardErrorAndCtrlCCountsAsCancel) {
    ::testing::internal::CaptureStderr();
    {
        // The inner scope destroys the dialog before the capture is collected, so whatever it
        // prints while closing is caught too.
        CProgDlg progress("Loading IDAmap", 0, 4, "Map");
        progress.Create(nullptr);
        progress.SetPos(2);
        EXPECT_EQ(progress.CheckCancelButton(), 0);
        cancelRequests_.fetch_add(1);  // what the Ctrl-C handler does
        EXPECT_EQ(progress.CheckCancelButton(), 1);
        EXPECT_TRUE(progress.cancelled());
        // One request is reported once: this poll gives 0 although the test never lowers the
        // counter.
        EXPECT_EQ(progress.CheckCancelButton(), 0);
    }
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Loading IDAmap"), std::string::npos) << printed;
}

TEST_F(ConsoleServicesTest, TheDetectionTestDrawsItsFigures) {
    // A season: low, a rise, a plateau and a fall, one value every 10 days.
    std::string table;
    for (int k = 0; k < 36; ++k) {
        // Days run from 5 to 355 and the peak lies at 180, between two samples: days 175 and 185
        // both give about 0.594, while the two ends fall back to about 0.1.
        const double day = 5 + 10 * k;
        const double value = 0.1 + 0.5 * std::exp(-std::pow((day - 180) / 45, 2));
        char line[64];
        std::snprintf(line, sizeof line, "%g %g\n", day, value);
        table += line;
    }
    WriteFile("season.sig", table);
    matrix signal;
    ASSERT_TRUE(ReadSignalFile("season.sig", signal));
    int figures = 0;
    SetSignalFigureRenderer([&](Figure&, const SignalDisplay&) { ++figures; });
    ParamSet params;
    ProcessSignal(signal, params, 1, "season.sig");
    // The renderer holds a reference to the local counter, so it is removed before the counter
    // goes out of scope.
    SetSignalFigureRenderer(nullptr);
    EXPECT_GE(figures, 1);
}
