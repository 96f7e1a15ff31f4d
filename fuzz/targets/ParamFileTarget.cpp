// The parameter file: any bytes must load; the set then written and read back
// must write the same file again (a parameter file normalised once by Save
// survives any number of Load and Save).
#include "params/ParamSet.h"
#include "params/SeasonQuantities.h"
#include "targets/TargetSupport.h"
#include "trace/TraceStream.h"

namespace orvi::fuzz {

void FuzzParamFile(const uint8_t* data, size_t size, FuzzReport& report) {
    TraceCapture capture;
    TraceCapture::Scope scope(capture);
    ClearScratchFolder();
    const std::string input = WriteScratchFile("input.ini", data, size);

    ParamSet set;
    if (set.Load(input.c_str()) != 1) report.Fail("Load of an existing file did not return 1");
    if (set.FileName != input) report.Fail("Load did not record the file name");
    if (set.Modified != 0) report.Fail("Load left the set modified");

    const std::string first = ScratchPathOf("first.ini");
    set.Save(first.c_str());
    if (set.Modified != 0) report.Fail("Save into the scratch folder failed");

    ParamSet reread;
    if (reread.Load(first.c_str()) != 1) report.Fail("Load of the saved file did not return 1");
    const std::string second = ScratchPathOf("second.ini");
    reread.Save(second.c_str());

    const std::string first_text = ReadWholeFile(first);
    const std::string second_text = ReadWholeFile(second);
    if (first_text != second_text)
        report.Fail("a saved parameter file changes when loaded and saved again:\n--- first\n" +
                    first_text + "--- second\n" + second_text);

    // The fields Save writes come back as they were (reals through their
    // six-digit text, which the file comparison above covers).
    if (reread.ImageDir != set.ImageDir || reread.WorkDir != set.WorkDir ||
        reread.GenericFileName != set.GenericFileName || reread.ListFileName != set.ListFileName)
        report.Fail("a string field did not survive Save and Load");
    if (reread.SmoothWin != set.SmoothWin || reread.PlateauCutOff != set.PlateauCutOff ||
        reread.SeasonBeginMin != set.SeasonBeginMin || reread.SeasonEndMax != set.SeasonEndMax ||
        reread.GrowthTimeMin != set.GrowthTimeMin || reread.GrowthTimeMax != set.GrowthTimeMax ||
        reread.SampleRate != set.SampleRate || reread.DayOfImage != set.DayOfImage ||
        reread.FirstDaysForLower != set.FirstDaysForLower)
        report.Fail("an integer field did not survive Save and Load");
    if (reread.InitialDate != set.InitialDate)
        report.Fail("the initial date did not survive Save and Load: " +
                    FormatParamDate(set.InitialDate) + " came back as " +
                    FormatParamDate(reread.InitialDate));
    for (const SeasonQuantity& quantity : kSeasonQuantityTable)
        if (reread.*quantity.flag != set.*quantity.flag)
            report.Fail(std::string("the result flag ") + quantity.paramKey + " did not survive Save and Load");

    // Saving over an existing file leaves nothing but the file behind.
    set.Save(first.c_str());
    ExpectOnlyFiles({"input.ini", "first.ini", "second.ini"}, report);
}

}  // namespace orvi::fuzz
