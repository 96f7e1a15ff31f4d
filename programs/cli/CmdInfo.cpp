// orvi info: the header of an IDA image and the range of its decoded values.
#include "Command.h"
#include "ConsoleSession.h"
#include "FigureOutput.h"

#include "maps/IDAmap.h"
#include "maps/DateSource.h"
#include "raster/Describe.h"
#include "maps/DecodedImage.h"
#include "params/SeriesCalendar.h"
#include "trace/TraceStream.h"

#include <cstdio>
#include <string>
#include <vector>

namespace orvi::cli {
namespace {

int RunInfo(const std::vector<std::string>& args);

// The leading std::string makes each + join text; two bare literals could not be added.
const std::string kInfoUsage = std::string(
    "usage: orvi info [-C DIR] [--png OUT.png] IMAGE\n"
    "\n"
    "Prints the header of the IDA image IMAGE (title, size, georeference, valid\n"
    "byte range and value coding) and the range of its decoded values. For any\n"
    "other raster GDAL reads: size, sample type, georeference, scale, nodata and\n"
    "the range of its values.\n"
    "\n") + kFolderOptionHelp +
    "  --png OUT.png    also draw the image into OUT.png in the colours of the map\n"
    "                   display (one image pixel per file pixel, small images enlarged),\n"
    "                   missing pixels in grey, with a colour bar of the value range\n"
    "  -h, --help       print this text\n"
    "\n"
    "Ctrl-C (or SIGTERM, SIGHUP) stops it at once.\n"
    "\n"
    "Exit status: 0 done, 1 the image cannot be read (or the PNG written), 2 wrong\n"
    "arguments, 3 stopped by Ctrl-C, SIGTERM or SIGHUP.\n";

// Holds a bare pointer into kInfoUsage, which must therefore be defined before it and not change
// afterwards.
const Command kInfoCommand = {"info", "print the header and the value range of an IDA image",
                              kInfoUsage.c_str(), RunInfo};
const CommandRegistration kRegistration(kInfoCommand);

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// A raster of any format GDAL reads (the PNG drawing is for IDA images).
int DescribeGdalRaster(const std::string& name, const std::string& png_file) {
    // Refused before the raster is described, so no text is printed when a drawing was asked for.
    if (!png_file.empty()) {
        std::fprintf(stderr, "orvi info: --png draws IDA images; convert %s first (orvi convert)\n",
                     name.c_str());
        return kExitFailure;
    }
    std::string text;
    std::string error;
    if (!orvi::raster::DescribeRaster(name, &text, &error)) {
        std::fprintf(stderr, "orvi info: %s\n", error.c_str());
        return kExitFailure;
    }
    std::fputs(text.c_str(), stdout);
    // A stack or a cube: each band is a date of a series, with the date the
    // file gives it.
    std::vector<orvi::SeriesDate> dates;
    // Dates that cannot be read do not fail the command: the reason becomes a line of the
    // description and the status stays 0. A raster with a single date gets no list.
    if (!orvi::RasterDates(name, name, dates, error)) {
        std::printf("Dates: %s\n", error.c_str());
    } else if (dates.size() > 1) {
        std::printf("Dates: %zu bands\n", dates.size());
        // A band whose date does not parse (a 30 February) is shown as such:
        // a run refuses the series for it.
        for (size_t k = 0; k < dates.size(); ++k) {
            double day = 0.0;
            const std::string& date = dates[k].date;
            // An empty date prints "(no date)" alone, a valid one prints as it is, and 2021-02-30
            // is followed by the remark. ParseIsoDate is called only for its verdict; day is not
            // used. Bands are shown from 1 while k counts from 0.
            std::printf("  band %zu: %s%s\n", k + 1, date.empty() ? "(no date)" : date.c_str(),
                        date.empty() || orvi::ParseIsoDate(date, day) ? "" : " (not a date: a run refuses it)");
        }
    }
    return kExitOk;
}

int RunInfo(const std::vector<std::string>& given) {
    std::vector<std::string> args = given;
    CommonOptions options;
    std::string message;
    if (!TakeCommonOptions(args, options, message)) return UsageError(kInfoCommand, message);
    std::string png_file;
    if (!TakePlotOption(args, "--png", png_file, message)) return UsageError(kInfoCommand, message);
    // Checked before the image is read, so a build without figures fails at once and not after the
    // description.
    if (!png_file.empty() && !CanDrawFigures()) {
        std::fprintf(stderr, "orvi info: this build cannot draw figures\n");
        return kExitFailure;
    }
    // The known options and their values have been taken out by now, so what still starts with a
    // dash is unknown. A lone "-" passes as a name.
    for (const std::string& arg : args)
        if (arg.size() > 1 && arg[0] == '-') return UsageError(kInfoCommand, "unknown option " + arg);
    if (args.size() != 1) return UsageError(kInfoCommand, "give one image");

    ConsoleSession session(ConsoleSession::Stop::Quit);
    if (!session.Enter(options, message)) {
        std::fprintf(stderr, "orvi info: %s\n", message.c_str());
        return kExitFailure;
    }
    // Describing an image runs no detection: no trace file is written.
    const NoTraceFiles noTraceFiles("info");

    // Whatever is not of the Gdal kind goes on to the IDA loader, whose message then says why it
    // cannot be read.
    if (orvi::DetectRasterKind(args[0]) == orvi::RasterKind::Gdal)
        return DescribeGdalRaster(args[0], png_file);

    IDAmap map;
    int loaded;
    TraceCapture capture;
    {
        // The loader's error text goes to the trace. The scope captures it during the load alone,
        // so that it can be shown inside this command's own message, and ends before anything else
        // is reported.
        TraceCapture::Scope scope(capture);
        loaded = map.LoadMap(args[0].c_str());
    }
    const std::string reason = capture.err_text();
    if (!loaded) {
        // The format below adds its own newline, so line ends at the end of the captured text are
        // cut to avoid an empty line.
        std::string shown = reason;
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
        std::fprintf(stderr, "orvi info: cannot read %s: %s\n", args[0].c_str(), shown.c_str());
        return kExitFailure;
    }

    long valid = 0;
    double lowest = 0.0;
    double highest = 0.0;
    const byte_matrix& pixels = map.Pixels();
    // The height is widened before the multiplication, so the product is computed as long and not
    // as int.
    const long total = static_cast<long>(map.GetHeight()) * map.GetWidth();
    for (long k = 0; k < total; ++k) {
        double value = map.ByteToValue(pixels.tab[k]);
        if (value == MISSING_VALUE) continue;
        // The first valid value sets both ends, so the initial 0.0 does not count. For 0.3,
        // missing, 0.1 the range goes from 0.3 .. 0.3 to 0.1 .. 0.3, and valid ends at 2.
        if (valid == 0 || value < lowest) lowest = value;
        if (valid == 0 || value > highest) highest = value;
        ++valid;
    }

    std::string out;
    out += "file      " + args[0] + "\n";
    // Titles are right-aligned in their 80 characters.
    std::string title = map.GetTitle();
    // A title of spaces only has no other character to find and is erased whole; one with 3 spaces
    // before its text loses those 3.
    title.erase(0, title.find_first_not_of(' ') == std::string::npos ? title.size()
                                                                     : title.find_first_not_of(' '));
    out += "title     " + title + "\n";
    out += "size      " + std::to_string(map.GetWidth()) + " columns x " +
           std::to_string(map.GetHeight()) + " lines\n";
    out += "xref      " + Number(map.xref) + "  yref " + Number(map.yref) + "\n";
    out += "xcenter   " + Number(map.xcenter) + "  ycenter " + Number(map.ycenter) + "\n";
    out += "dx        " + Number(map.dx) + "  dy " + Number(map.dy) + "\n";
    out += "bytes     Lower " + std::to_string(map.Lower) + "  Upper " + std::to_string(map.Upper) +
           "  Missing " + std::to_string(map.Missing) + "\n";
    out += "coding    value = byte * " + Number(map.m) + " + " + Number(map.b) + "\n";
    out += "valid     " + std::to_string(valid) + " of " + std::to_string(total) + " pixels\n";
    // Without a valid pixel lowest and highest still hold their initial 0.0, which is no value of
    // the image, so neither they nor the mean are printed.
    if (valid > 0) {
        out += "values    " + Number(lowest) + " .. " + Number(highest) + "\n";
        out += "mean      " + Number(map.GetMean()) + "\n";
    } else {
        out += "values    none (every pixel is missing)\n";
    }
    std::fputs(out.c_str(), stdout);
    if (!png_file.empty()) {
        // The description is printed by now: a failed drawing changes the exit status but not the
        // text.
        if (!DrawMapPng(map, png_file)) {
            std::fprintf(stderr, "orvi info: cannot write %s\n", png_file.c_str());
            return kExitFailure;
        }
        ReportWritten("info", {png_file});
    }
    return kExitOk;
}

}  // namespace
}  // namespace orvi::cli
