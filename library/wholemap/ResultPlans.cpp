/*
 * Turns the parameters and the series into one ResultPlan per result image, each with its name,
 * value coding and an unopened writer. MakeResultPlans settles the season-years and the format
 * first, then pairs each wanted quantity with its coding and with an IDA, NetCDF or GDAL writer.
 * NetCDF writers share one request object, which grows by a variable per plan, while the others
 * each get a file of their own. The plans must exist before the folders are locked, because the
 * lock takes its names from the writers.
 */
#include "wholemap/ResultPlans.h"

#include "wholemap/RunContext.h"

#include "cluster/Cluster.h"
#include "maps/GdalResultWriter.h"
#include "maps/IdaResultWriter.h"
#include "maps/NetcdfResultWriter.h"
#include "params/SeasonQuantities.h"
#include "raster/Georeference.h"
#include "season/Detection.h"
#include "season/PixelRule.h"
#include "version/Version.h"

#include <fstream>
#include <iterator>

namespace orvi::wholemap {
namespace {

// The quantities asked for, then the quality band, then with Season2 the
// second season's value of each quantity asked for.
struct Wanted {
    int row;  // -1: the quality band
    int season;
};

// The order is part of the contract, since plans, report counters and NetCDF variables follow it.
// With the flags of rows 0 and 3 set, the quality band and Season2, the list is {0,1}, {3,1},
// {-1,1}, {0,2}, {3,2}; the quality band has no second-season entry.
std::vector<Wanted> WantedResults(const ParamSet& params) {
    std::vector<Wanted> wanted;
    for (int q = 0; q < orvi::kSeasonQuantityCount; ++q)
        if (params.*orvi::kSeasonQuantityTable[q].flag) wanted.push_back({q, 1});
    if (params.ProcQualityBand) wanted.push_back({-1, 1});
    if (params.Season2)
        for (int q = 0; q < orvi::kSeasonQuantityCount; ++q)
            if (params.*orvi::kSeasonQuantityTable[q].flag) wanted.push_back({q, 2});
    return wanted;
}

// NetCDF: every result a variable of one file, GenericFileName + "seasons.nc",
// with the version, the list and the parameters the run used.
std::shared_ptr<NetcdfResultSet> NetcdfSet(const RunContext& context, const RunState& run,
                                           const orvi::raster::Georeference& georef) {
    const ParamSet& params = context.params;
    auto netcdf = std::make_shared<NetcdfResultSet>();
    netcdf->request.path = params.GenericFileName + "seasons.nc";
    netcdf->request.georef = georef;
    for (const orvi::SeasonYear& year : run.years.Years()) netcdf->request.seasonYears.push_back(year.label);
    // A plan without season-years still gets one entry, labelled 1, so the list is never empty.
    if (netcdf->request.seasonYears.empty()) netcdf->request.seasonYears.push_back(1);
    netcdf->request.attributes = {{"source", orvi::VersionText()}, {"orvi_list_file", params.ListFileName}};
    // Read as raw bytes, so the attribute holds the text unaltered. When the file cannot be
    // opened, both parameter attributes are left out and the run goes on.
    std::ifstream parameters(params.FileName, std::ios::binary);
    if (parameters) {
        netcdf->request.attributes.emplace_back("orvi_parameter_file", params.FileName);
        netcdf->request.attributes.emplace_back("orvi_parameters",
                                                std::string(std::istreambuf_iterator<char>(parameters), {}));
    }
    return netcdf;
}

// The value coding of an IDA series' result.
void SetIdaCoding(ResultPlan& plan, const orvi::SeasonQuantity* row, ResultFormat format, const ParamSet& params) {
    // A null row stands for the quality band. The tests below run in order: a row without byte
    // coding never gets a scale, and a duration keeps offset 0 even if it is also flagged as a
    // time. A row that matches no branch keeps the coding copied from the model map.
    if (!row) {
        // The quality codes as they are: 0..254, 255 never written.
        plan.coder.SetScale(1.0, 0.0);
        plan.coder.Lower = 0;
        plan.coder.Upper = 254;
        plan.coder.Missing = 255;
    } else if (row->ida == orvi::IdaCoding::None) {
        // Stays false for IDA output, which cannot hold floats; PreparePhase::CheckResultFormat
        // then refuses the run because of this row.
        plan.floats = format != ResultFormat::Ida;
    } else if (row->ida == orvi::IdaCoding::Duration) {
        plan.coder.SetScale(1.0, 0.0);
    } else if (row->isTime) {
        // Times are coded relative to SeasonBeginMin, so that the byte range starts at the
        // season's earliest day.
        plan.coder.SetScale(1.0, static_cast<double>(params.SeasonBeginMin));
    }
}

// A variable of the run's NetCDF file; dated times as days since 1970-01-01,
// so that readers show dates.
std::unique_ptr<ResultWriter> NetcdfWriter(const std::shared_ptr<NetcdfResultSet>& netcdf, const RunState& run,
                                           const ResultPlan& plan, const orvi::SeasonQuantity* row,
                                           const std::string& partName) {
    orvi::raster::NetcdfVariable variable;
    variable.name = row ? plan.Name() : std::string(ResultPlan::kQualitySuffix);
    variable.longName = !row                ? QualityBandDescription()
                        : plan.season == 2 ? std::string("second season: ") + row->label
                                           : std::string(row->label);
    if (row && row->isTime) {
        const std::vector<orvi::SeasonYear>& years = run.years.Years();
        // The first season-year decides for all of them whether times are dates or plain day
        // numbers.
        const bool dated = !years.empty() && !years.front().dayOne.empty();
        variable.units = dated ? "days since 1970-01-01" : "day";
        for (size_t y = 0; dated && y < years.size(); ++y) {
            double epochDay = 0.0;
            orvi::ParseIsoDate(years[y].dayOne, epochDay);
            // Day 1 is dayOne itself, hence the minus 1. With dayOne 1970-01-11 the epoch day is
            // 10 and the offset 9, so a time of 1 becomes 9 + 1 = 10, that same date.
            variable.dayOffsets.push_back(epochDay - 1.0);
        }
    }
    netcdf->request.variables.push_back(std::move(variable));
    // The writer finds its variable by index, so the variable has to be appended first and the
    // list must not be reordered afterwards.
    return std::make_unique<NetcdfResultWriter>(netcdf, netcdf->request.variables.size() - 1, partName);
}

// A GeoTIFF or COG result; with several season-years one band per
// season-year, named by its label and saying its quantity (the description
// a one-band result gives it), a time's days counting from that
// season-year's day 1.
std::unique_ptr<ResultWriter> GdalWriter(const RunContext& context, const RunState& run, const ResultPlan& plan,
                                         const orvi::SeasonQuantity* row, const std::string& name,
                                         const orvi::raster::Georeference& georef) {
    orvi::raster::ResultRequest request;
    request.path = name;
    request.format = context.Format() == ResultFormat::Cog ? "COG" : "GTiff";
    request.georef = georef;
    request.description = row ? plan.Name() : QualityBandDescription();
    if (row && row->isTime) request.metadata = orvi::DayOneMetadata(context.series.calendar);
    if (run.bands > 1) {
        // Each season-year counts from its own day 1, so the series-wide day 1 set above would be
        // wrong for the file as a whole; the bands carry it instead.
        request.metadata.clear();
        for (const orvi::SeasonYear& year : run.years.Years()) {
            orvi::raster::BandLabel band{std::to_string(year.label)};
            // The one-day calendar only serves to hand this season-year's day 1 to DayOneMetadata.
            if (row && row->isTime && !year.dayOne.empty())
                band.metadata = orvi::DayOneMetadata(orvi::SeriesCalendar::FromDays({1.0}, year.dayOne));
            band.metadata.emplace_back("quantity", request.description);
            request.bands.push_back(std::move(band));
        }
    }
    // Includes the memory cap only if FitThreadsToMemory has already run.
    request.threads = context.ThreadCount();
    return std::make_unique<GdalResultWriter>(request);
}

}  // namespace

// Appends to run.results and report.resultNames without emptying them, so a caller planning a
// second time clears both first, as PreparePhase::Run does. Writers are only constructed here;
// Create comes later, under the lock.
void MakeResultPlans(RunContext& context, RunState& run) {
    TimeSerieMap& series = context.series;
    const ParamSet& params = context.params;
    WholeMapStatistics& report = context.report;
    const int reference = series.ReferenceIndex();
    report.height = context.Height();
    report.maxMissing = MaxMissingDates(params, series.GetCount());
    report.width = context.Width();
    report.dates = series.GetCount();
    report.processes = orvi::cluster::Size();

    const bool gdalSeries = context.GdalSeries();
    const ResultFormat format = context.Format();
    const IDAmap& model = series.GetMap(series.TemplateIndex());
    // Georeferenced results lie where the series does: a GDAL series' first
    // image, or the IDA header the IDA results would copy.
    const orvi::raster::Georeference georef =
        series.ImageGeoreference(gdalSeries ? reference : series.TemplateIndex());
    const std::string& generic = params.GenericFileName;
    run.years = orvi::SeasonYears::Plan(series.calendar, series.GetCount(), params);
    const bool byYear = !run.years.Single();
    // Several season-years become either bands or files, not both. Three season-years and five
    // wanted results give five GeoTIFF plans of three bands, or fifteen IDA plans of one band.
    run.bands = byYear && format != ResultFormat::Ida ? static_cast<int>(run.years.size()) : 1;
    report.seasonYears.clear();
    if (byYear)
        for (const orvi::SeasonYear& year : run.years.Years()) report.seasonYears.push_back(year.label);
    const std::vector<Wanted> wanted = WantedResults(params);
    // An IDA run of several season-years writes one set of results per
    // season-year (the name ends in "_" and the season-year's label).
    const int idaYears = byYear && format == ResultFormat::Ida ? static_cast<int>(run.years.size()) : 1;
    // Null for the other formats, and tested below as the sign of a NetCDF run.
    const std::shared_ptr<NetcdfResultSet> netcdf =
        format == ResultFormat::NetCdf ? NetcdfSet(context, run, georef) : nullptr;
    for (int y = 0; y < idaYears; ++y)
        for (const Wanted& want : wanted) {
            const bool quality = want.row < 0;
            const orvi::SeasonQuantity* row = quality ? nullptr : &orvi::kSeasonQuantityTable[want.row];
            // A GDAL series has no IDA header to copy, so its coder stays a default one.
            ResultPlan plan{quality ? ResultPlan::kQualityBand : SeasonEntry(want.row, want.season),
                            gdalSeries ? IDAmap() : IDAmap(model), nullptr};
            // Set before anything calls plan.Name(), which reads row and season.
            plan.row = want.row;
            plan.season = want.season;
            plan.year = y;
            const std::string prefix = want.season == 2 ? orvi::kSecondSeasonPrefix : "";
            const std::string suffix =
                (quality ? ResultPlan::kQualitySuffix : prefix + row->resultSuffix) +
                (idaYears > 1 ? "_" + std::to_string(run.years[static_cast<size_t>(y)].label) : "");
            // For GenericFileName "out/a" and season-year 2021, the quality band is
            // "out/aQuality_2021.img" as one of several IDA sets and "out/aQuality.tif" as
            // GeoTIFF. NetCDF plans all report the same name, "out/aseasons.nc".
            const std::string name = netcdf ? netcdf->request.path
                                            : generic + suffix + (format == ResultFormat::Ida ? ".img" : ".tif");
            // The coding must be complete before the IDA writer is made, because that writer
            // receives the header packed from it.
            if (!gdalSeries) {
                SetIdaCoding(plan, row, format, params);
                plan.coder.SetTitle(std::string("Orvi Result ") + generic + ":" + plan.Name());
                plan.coder.SetFileName(name);
            }
            if (format == ResultFormat::Ida)
                plan.writer = std::make_unique<IdaResultWriter>(name, plan.coder.PackedHeader(), model.GetHeight(),
                                                                model.GetWidth());
            else if (netcdf)
                plan.writer = NetcdfWriter(netcdf, run, plan, row, generic + suffix + ".nc-part.running");
            else
                plan.writer = GdalWriter(context, run, plan, row, name, georef);
            report.resultNames.push_back(name);
            run.results.push_back(std::move(plan));
        }
    // One counter per plan, in plan order; a resume is refused when the checkpoint's counts differ
    // in number from the plans.
    report.unstoredValues.assign(run.results.size(), 0);
    report.detectedValues.assign(run.results.size(), 0);
}

}  // namespace orvi::wholemap

std::string TimeSerieMap::CheckpointName(const ParamSet& params) {
    return params.GenericFileName + ".orvi-checkpoint";
}

// Needs the parameters alone, not an opened series: the temporary file comes first, then the
// results in the order of WantedResults, then the checkpoint.
std::vector<std::string> TimeSerieMap::RunFileNames(const ParamSet& params) {
    using orvi::wholemap::ResultPlan;
    std::vector<std::string> names = {kTempFileName};
    for (const orvi::SeasonQuantity& quantity : orvi::kSeasonQuantityTable)
        if (params.*quantity.flag) names.push_back(params.GenericFileName + quantity.resultSuffix + ".img");
    if (params.ProcQualityBand) names.push_back(params.GenericFileName + ResultPlan::kQualitySuffix + ".img");
    if (params.Season2)
        for (const orvi::SeasonQuantity& quantity : orvi::kSeasonQuantityTable)
            if (params.*quantity.flag)
                names.push_back(params.GenericFileName + orvi::kSecondSeasonPrefix + quantity.resultSuffix + ".img");
    names.push_back(CheckpointName(params));
    return names;
}
