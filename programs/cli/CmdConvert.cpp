// orvi convert: an image from IDA to any raster GDAL writes, or back.
#include "Command.h"
#include "ConsoleSession.h"

#include "maps/RasterConvert.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvi::cli {
namespace {

// Declared ahead because the command's entry below needs its address, while the function itself
// uses that entry for its usage errors.
int RunConvert(const std::vector<std::string>& args);

const std::string kConvertUsage = std::string(
    "usage: orvi convert [-C DIR] [--format NAME] [--scale M B] IN OUT\n"
    "\n"
    "Converts the image IN to OUT, between IDA images and every raster GDAL reads\n"
    "or writes (GeoTIFF, Cloud-Optimised GeoTIFF, NetCDF, ENVI, ...). IN may be a\n"
    "GDAL name such as NETCDF:\"ndvi.nc\":NDVI; its first band is converted.\n"
    "\n"
    "Towards GDAL the decoded values are written as Float32 with nodata -9999 and\n"
    "the georeference (an IDA header's in geographic WGS 84). Towards IDA each value\n"
    "takes the nearest byte of the coding value = byte * M + B, chosen so that the\n"
    "data's range fills bytes 1..254 unless --scale gives it; missing values and\n"
    "values the coding cannot hold are written as byte 255, and the command says\n"
    "how many fell outside.\n"
    "\n"
    "  -C DIR           work in the folder DIR\n"
    "  --format NAME    IDA, or a GDAL format name (GTiff, COG, netCDF, ENVI, ...);\n"
    "                   by default from OUT's extension (.img and .pic are IDA,\n"
    "                   .tif and .tiff GeoTIFF)\n"
    "  --scale M B      the IDA coding value = byte * M + B (M not 0)\n"
    "  -h, --help       print this text\n"
    "\n"
    "Ctrl-C (or SIGTERM, SIGHUP) stops the conversion at once, leaving OUT as it was.\n"
    "\n"
    "Exit status: 0 done, 1 IN cannot be read or OUT written (OUT is then left as it\n"
    "was), 2 wrong arguments, 3 stopped by Ctrl-C, SIGTERM or SIGHUP.\n");

// Keeps a pointer into kConvertUsage, so the string must stay defined above it: such objects of
// one source file are initialised in the order they are written.
const Command kConvertCommand = {"convert", "convert an image between IDA and GDAL rasters (GeoTIFF, ...)",
                                 kConvertUsage.c_str(), RunConvert};
const CommandRegistration kRegistration(kConvertCommand);

// True only when the whole text is one finite number: "0.004" passes, "0.004x" leaves end on the
// x, and "inf" or "nan" are parsed but refused. value is written even when the result is false.
bool ParseReal(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && std::isfinite(value);
}

// At most ten significant digits, without trailing zeros: 0.0040 gives "0.004" and 1/3 gives
// "0.3333333333", both well within the buffer.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

int RunConvert(const std::vector<std::string>& given) {
    // A copy, because TakeCommonOptions takes its options out of the list; the loop below sees
    // what is left.
    std::vector<std::string> args = given;
    CommonOptions common;
    std::string message;
    if (!TakeCommonOptions(args, common, message)) return UsageError(kConvertCommand, message);
    orvi::ConvertOptions options;
    std::vector<std::string> names;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--format") {
            if (i + 1 >= args.size()) return UsageError(kConvertCommand, "--format needs a name");
            options.format = args[++i];
        } else if (arg.rfind("--format=", 0) == 0) {
            // The 9 is the length of "--format=", so "--format=COG" gives COG.
            options.format = arg.substr(9);
        } else if (arg == "--scale") {
            // Both values are read here and skipped by i += 2, so a negative B such as -0.1 is not
            // taken for an unknown option. An M of 0 is refused because it would give every byte
            // the same value.
            if (i + 2 >= args.size() || !ParseReal(args[i + 1], options.m) ||
                !ParseReal(args[i + 2], options.b) || options.m == 0.0)
                return UsageError(kConvertCommand, "--scale needs two numbers M B, M not 0");
            options.hasScale = true;
            i += 2;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" has size 1, so it does not come here but counts as a name.
            return UsageError(kConvertCommand, "unknown option " + arg);
        } else {
            names.push_back(arg);
        }
    }
    if (names.size() != 2) return UsageError(kConvertCommand, "give IN and OUT");
    // The common options accept --threads, so it is refused here rather than silently ignored.
    if (common.threads != 0) return UsageError(kConvertCommand, "--threads does not apply to convert");

    // The arguments are checked in full before this point, so a usage error returns without
    // starting a session.
    ConsoleSession session(ConsoleSession::Stop::Quit);
    if (!session.Enter(common, message)) {
        std::fprintf(stderr, "orvi convert: %s\n", message.c_str());
        return kExitFailure;
    }
    // A conversion runs no detection: no trace file is written.
    const NoTraceFiles noTraceFiles("convert");
    // Stopped by a signal, a conversion leaves OUT as it was.
    session.OnQuit([out = names[1]] { orvi::RemoveConversionTemporaries(out); });
    orvi::ConvertReport report;
    std::string error;
    if (!orvi::ConvertRaster(names[0], names[1], options, &report, &error)) {
        std::fprintf(stderr, "orvi convert: %s\n", error.c_str());
        return kExitFailure;
    }
    std::string out = "wrote " + names[1] + " (" + report.format + ", " + std::to_string(report.pixels) +
                      " pixels, " + std::to_string(report.missing) + " missing)\n";
    // Only an IDA result has a byte coding to show. With m = 0.004 and b = -0.1 the line reads
    // "value = byte * 0.004 + -0.1".
    if (report.format == "IDA") {
        out += "coding  value = byte * " + Number(report.m) + " + " + Number(report.b) +
               " (bytes 1..254, 255 missing)\n";
        if (report.outside > 0)
            out += std::to_string(report.outside) +
                   (report.outside == 1 ? " value lies" : " values lie") +
                   " outside what the coding holds and became missing\n";
    }
    // The result goes to stdout, warnings and notes to stderr, so piped output holds the result
    // alone. Neither a warning nor a note changes the exit status, since the conversion was done.
    std::fputs(out.c_str(), stdout);
    if (!report.warning.empty()) std::fprintf(stderr, "orvi convert: warning: %s\n", report.warning.c_str());
    if (!report.note.empty()) std::fprintf(stderr, "orvi convert: note: %s\n", report.note.c_str());
    return kExitOk;
}

}  // namespace
}  // namespace orvi::cli
