// The Python extension module orvi._orvi: the parameter set, the detection on
// one profile and the detection on a stack of profiles. The package orvi
// (orvi/__init__.py) wraps these with argument normalisation and docstrings.
//
// Every input is checked here before it reaches the library, so a wrong shape,
// type or value raises a Python exception instead of reaching one of the
// library's fatal paths. Should one still be reached, on this thread or on a
// worker, it raises RuntimeError with the library's message instead of ending
// the interpreter.
#include "ParamsBinding.h"
#include "RasterBinding.h"
#include "StackDetection.h"

#include "matrix/Calcmat.h"
#include "params/SeasonQuantities.h"
#include "season/Detection.h"
#include "season/PixelRule.h"
#include "season/Preparation.h"
#include "season/SeasonYears.h"
#include "params/SeriesCalendar.h"
#include "trace/TraceStream.h"
#include "version/Version.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace orvi::python {
namespace {

// Most dates a profile may have: the profile matrix holds dates x 15 values
// and its size must fit the matrix library's 32-bit element count.
constexpr long long kMaxDates = INT_MAX / kSignalColumns;

std::string DtypeName(const py::dtype& dtype) {
    return py::str(static_cast<const py::handle&>(dtype)).cast<std::string>();
}

std::string Ordinal(py::ssize_t index) { return std::to_string(index); }

// Checks the days of a profile: at least one, finite and increasing.
void CheckDays(const double* days, py::ssize_t n) {
    if (n < 1) throw py::value_error("days: a profile needs at least one date");
    if (n > kMaxDates)
        throw py::value_error("days: at most " + std::to_string(kMaxDates) + " dates are supported, got " +
                              std::to_string(n));
    for (py::ssize_t k = 0; k < n; ++k) {
        if (!std::isfinite(days[k]))
            throw py::value_error("days: every day must be a finite number (day " + Ordinal(k) +
                                  " is " + py::repr(py::float_(days[k])).cast<std::string>() + ")");
        if (k > 0 && !(days[k] > days[k - 1]))
            throw py::value_error("days must increase: day " + Ordinal(k) + " (" +
                                  py::repr(py::float_(days[k])).cast<std::string>() +
                                  ") does not come after day " + Ordinal(k - 1) + " (" +
                                  py::repr(py::float_(days[k - 1])).cast<std::string>() + ")");
    }
}

using DoubleVector = py::array_t<double, py::array::c_style | py::array::forcecast>;

DoubleVector AsVector(const py::handle& object, const char* what) {
    py::array array = py::array::ensure(object);
    if (!array) throw py::value_error(std::string(what) + " must be an array of numbers");
    const char kind = array.dtype().kind();
    if (kind != 'f' && kind != 'i' && kind != 'u')
        throw py::value_error(std::string(what) + " must hold real or integer numbers, not " +
                              DtypeName(array.dtype()));
    if (array.ndim() != 1)
        throw py::value_error(std::string(what) + " must be one-dimensional, got " +
                              std::to_string(array.ndim()) + " dimensions");
    return DoubleVector::ensure(array);
}

// The quantities of one profile, in the order of the quantity table.
// The days and values of one profile, checked: the same length, days that
// increase, no infinite value.
struct CheckedProfile {
    CheckedProfile(const py::object& daysObject, const py::object& valuesObject)
        : days(AsVector(daysObject, "days")), values(AsVector(valuesObject, "values")), n(days.shape(0)) {
        if (values.shape(0) != n)
            throw py::value_error("days and values must have the same length, got " + std::to_string(n) +
                                  " and " + std::to_string(values.shape(0)));
        CheckDays(days.data(), n);
        for (py::ssize_t k = 0; k < n; ++k)
            if (std::isinf(values.data()[k]))
                throw py::value_error("values: value " + Ordinal(k) +
                                      " is infinite (use NaN or -9999 for a missing value)");
    }
    DoubleVector days;
    DoubleVector values;
    py::ssize_t n;
};

py::tuple DetectProfile(const py::object& daysObject, const py::object& valuesObject,
                        const ParamSet& params) {
    CheckParams(params);
    const CheckedProfile profile(daysObject, valuesObject);
    const DoubleVector& days = profile.days;
    const py::ssize_t n = profile.n;
    const double* v = profile.values.data();

    // The profile as a signal file of two columns is read: 15 columns, the
    // working ones at 0.
    matrix signal(static_cast<int>(n), kSignalColumns);
    signal.fill(0.0);
    for (py::ssize_t k = 0; k < n; ++k) {
        signal(static_cast<int>(k + 1), 1) = days.data()[k];
        signal(static_cast<int>(k + 1), 2) = std::isnan(v[k]) ? MISSING_VALUE : v[k];
    }
    TraceCapture discarded;
    matrix result;
    {
        TraceCapture::Scope scope(discarded);
        result = ProcessSignal(signal, params, 0, "", nullptr, true);
    }
    // Every quantity, and with Season2 the second season's after them.
    const int seasons = params.Season2 ? 2 : 1;
    py::tuple quantities(static_cast<size_t>(seasons * kSeasonQuantityCount));
    for (int season = 1; season <= seasons; ++season)
        for (int q = 0; q < kSeasonQuantityCount; ++q)
            quantities[static_cast<size_t>((season - 1) * kSeasonQuantityCount + q)] =
                py::float_(result(SeasonEntry(q, season)));
    return quantities;
}

// The season-years of a series (see SeasonYears): None when the series is
// detected whole, as always; else one tuple (label, date of day 1 or None,
// the series' day that is its day 1) per season-year.
py::object SeasonYearsInfo(const SeasonYears& years) {
    if (years.Single()) return py::none();
    py::list info;
    for (const SeasonYear& year : years.Years())
        info.append(py::make_tuple(year.label, year.dayOne.empty() ? py::object(py::none()) : py::str(year.dayOne),
                                   year.seriesDayOne));
    return info;
}

SeasonYears PlanYears(const DoubleVector& days, const std::string& origin, const ParamSet& params) {
    if (!origin.empty()) {
        double epochDay = 0.0;
        if (!ParseIsoDate(origin, epochDay)) throw py::value_error("origin: not a date: " + origin);
    }
    return SeasonYears::Plan(std::vector<double>(days.data(), days.data() + days.shape(0)), origin, params);
}

py::object SeasonYearsOfDays(const py::object& daysObject, const std::string& origin, const ParamSet& params) {
    CheckParams(params);
    const DoubleVector days = AsVector(daysObject, "days");
    CheckDays(days.data(), days.shape(0));
    return SeasonYearsInfo(PlanYears(days, origin, params));
}

// The quantities of one profile per season-year: a tuple of the quantities of
// each season-year. Like _detect_profile, a profile is processed whatever its
// missing dates.
py::list DetectProfileYears(const py::object& daysObject, const py::object& valuesObject,
                            const ParamSet& paramsObject, const std::string& origin) {
    ParamSet params = paramsObject;
    CheckParams(params);
    const CheckedProfile profile(daysObject, valuesObject);
    const DoubleVector& days = profile.days;
    const py::ssize_t n = profile.n;
    const double* v = profile.values.data();
    params.MaxMissing = 100;
    params.MaxMissingIsPercent = 1;
    const SeasonYears years = PlanYears(days, origin, params);
    matrix signal(static_cast<int>(n), kSignalColumns);
    for (py::ssize_t k = 0; k < n; ++k) {
        signal(static_cast<int>(k + 1), 1) = days.data()[k];
        signal(static_cast<int>(k + 1), 2) = std::isnan(v[k]) ? MISSING_VALUE : v[k];
    }
    TraceCapture discarded;
    std::vector<YearSeason> found;
    {
        TraceCapture::Scope scope(discarded);
        found = DetectSeasonYears(signal, years, true);
    }
    // Per season-year, every quantity, and with Season2 the second season's
    // after them (as _detect_profile gives them).
    const int seasons = params.Season2 ? 2 : 1;
    py::list result;
    for (const YearSeason& year : found) {
        py::tuple quantities(static_cast<size_t>(seasons * kSeasonQuantityCount));
        for (int season = 1; season <= seasons; ++season)
            for (int q = 0; q < kSeasonQuantityCount; ++q)
                quantities[static_cast<size_t>((season - 1) * kSeasonQuantityCount + q)] =
                    py::float_(year.season ? (*year.season)(SeasonEntry(q, season)) : MISSING_VALUE);
        result.append(quantities);
    }
    return result;
}

// The module's fatal-error handler: the library's message, without its
// surrounding line ends and spaces, as a C++ exception that pybind11 raises as
// RuntimeError. Worker threads hand it over to the calling thread.
[[noreturn]] void ThrowLibraryError(const std::string& message) {
    const auto first = message.find_first_not_of(" \n");
    const auto last = message.find_last_not_of(" \n");
    throw std::runtime_error(first == std::string::npos ? "fatal error of the Orvi library"
                                                        : message.substr(first, last - first + 1));
}

// For the tests of the handler: a fatal error of the matrix library (a
// resize to no rows), which the public functions never reach.
void RaiseLibraryError() {
    matrix m(2, 2);
    m.resize(0, 3);
}

SampleType SampleTypeOf(const py::dtype& dtype) {
    if (!dtype.attr("isnative").cast<bool>())
        throw py::value_error("values: the array must be in the machine's byte order");
    const char kind = dtype.kind();
    const py::ssize_t size = dtype.itemsize();
    if (kind == 'f') {
        if (size == 4) return SampleType::Float32;
        if (size == 8) return SampleType::Float64;
    } else if (kind == 'i') {
        if (size == 1) return SampleType::Int8;
        if (size == 2) return SampleType::Int16;
        if (size == 4) return SampleType::Int32;
        if (size == 8) return SampleType::Int64;
    } else if (kind == 'u') {
        if (size == 1) return SampleType::UInt8;
        if (size == 2) return SampleType::UInt16;
        if (size == 4) return SampleType::UInt32;
        if (size == 8) return SampleType::UInt64;
    }
    throw py::value_error("values: unsupported element type " + DtypeName(dtype) +
                          " (use integers or 32- or 64-bit floats)");
}

double FiniteOption(const std::optional<double>& value, const char* name) {
    if (value && !std::isfinite(*value))
        throw py::value_error(std::string(name) + " must be a finite number");
    return value.value_or(0.0);
}

py::tuple DetectStack(const py::array& values, const py::object& daysObject, const ParamSet& paramsObject,
                      int threads, std::optional<double> scale, std::optional<double> offset,
                      const std::vector<double>& nodata,
                      const std::pair<std::optional<double>, std::optional<double>>& validRange,
                      const py::object& progress, bool doublePrecision,
                      const std::optional<std::string>& origin) {
    // The workers run without the interpreter lock: they get their own copy,
    // which no other Python thread can change under them.
    const ParamSet params = paramsObject;
    CheckParams(params);
    if (threads < 0) throw py::value_error("threads must be 0 (every core) or more, got " + std::to_string(threads));
    if (values.ndim() != 3)
        throw py::value_error("values must have three dimensions (dates, lines, columns), got " +
                              std::to_string(values.ndim()));
    StackView stack;
    stack.type = SampleTypeOf(values.dtype());
    stack.data = static_cast<const unsigned char*>(values.data());
    stack.dates = values.shape(0);
    stack.lines = values.shape(1);
    stack.columns = values.shape(2);
    for (int d = 0; d < 3; ++d) stack.strides[d] = values.strides(d);

    const DoubleVector days = AsVector(daysObject, "days");
    if (days.shape(0) != stack.dates)
        throw py::value_error("days must hold one day per date: " + std::to_string(stack.dates) +
                              " dates, " + std::to_string(days.shape(0)) + " days");
    CheckDays(days.data(), days.shape(0));

    SampleDecoding decoding;
    decoding.hasScale = scale.has_value();
    decoding.scale = scale ? FiniteOption(scale, "scale") : 1.0;
    decoding.hasOffset = offset.has_value();
    decoding.offset = FiniteOption(offset, "offset");
    decoding.nodata = nodata;
    decoding.hasValidMin = validRange.first.has_value();
    decoding.validMin = FiniteOption(validRange.first, "valid_range minimum");
    decoding.hasValidMax = validRange.second.has_value();
    decoding.validMax = FiniteOption(validRange.second, "valid_range maximum");

    // Given the date of day 1 ("" without dates), the series is detected
    // season-year by season-year where it covers several.
    std::optional<SeasonYears> years;
    if (origin) years = PlanYears(days, *origin, params);
    const bool byYear = years && !years->Single();

    QuantityPlanes out;
    out.doublePrecision = doublePrecision;
    out.count = params.Season2 ? kProfileQuantities : kSeasonQuantityCount;
    py::list planes;
    std::vector<py::ssize_t> shape = {stack.lines, stack.columns};
    if (byYear) shape.insert(shape.begin(), static_cast<py::ssize_t>(years->size()));
    for (int q = 0; q < out.count; ++q) {
        py::array plane = doublePrecision ? py::array(py::array_t<double>(shape))
                                          : py::array(py::array_t<float>(shape));
        out.planes[q] = plane.mutable_data();
        planes.append(plane);
    }

    const long long total = stack.lines;
    StackRunControl control;
    bool hookRaised = false;
    auto report = [&] {
        if (!progress.is_none()) progress(control.linesDone.load(), total);
    };
    // Runs on this thread while the workers work: progress, and Ctrl-C or an
    // exception of the progress callback stops the run.
    auto hook = [&] {
        py::gil_scoped_acquire acquire;
        if (hookRaised) return;
        try {
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            report();
        } catch (py::error_already_set& error) {
            error.restore();
            hookRaised = true;
            control.stopRequested = true;
        }
    };

    StackRunResult result;
    if (stack.lines > 0 && stack.columns > 0) {
        StackRunOptions options;
        options.threads = threads;
        if (byYear) options.years = &*years;
        py::gil_scoped_release release;
        result = RunStack(stack, std::span<const double>(days.data(), static_cast<size_t>(days.shape(0))),
                          decoding, params, out, options, control, hook);
    }
    if (hookRaised) throw py::error_already_set();
    if (result.status == StackRunStatus::NonFiniteValue)
        throw py::value_error("values: the sample at date " + Ordinal(result.badDate) + ", line " +
                              Ordinal(result.badLine) + ", column " + Ordinal(result.badColumn) +
                              " decodes to an infinite value (use NaN or a nodata code for a missing value)");
    if (result.status == StackRunStatus::Stopped)
        throw std::runtime_error("the detection stopped before every line was processed");
    report();

    py::dict counts;
    counts["processed"] = result.counts.processed;
    counts["found"] = result.counts.found;
    counts["skipped"] = result.counts.skipped;
    counts["filled"] = result.counts.filled;
    return py::make_tuple(planes, counts, years ? SeasonYearsInfo(*years) : py::object(py::none()));
}

}  // namespace
}  // namespace orvi::python

PYBIND11_MODULE(_orvi, module) {
    using namespace orvi::python;
    module.doc() = "Season detection of the Orvi library (use the package orvi).";
    // A fatal path of the library must never wait for a key inside Python.
    set_program_exit_key_wait(false);
    set_fatal_error_handler(ThrowLibraryError);

    BindParams(module);
    BindRasters(module);
    module.attr("VERSION") = orvi::VersionNumber();
    module.attr("BUILD_COMMIT") = orvi::BuildCommit();

    // The quantity table, one tuple (name, label, unit, is_time, key, suffix, opt_in)
    // per row; the package makes named tuples of them (orvi.QUANTITY_TABLE).
    // The quantities the detection returns are every row (ALL_QUANTITIES);
    // QUANTITIES keeps the eight that are not opt-in, for code that expects them.
    py::list rows;
    py::list names;
    py::list all;
    for (const orvi::SeasonQuantity& quantity : orvi::kSeasonQuantityTable) {
        rows.append(py::make_tuple(quantity.name, quantity.label, orvi::UnitText(quantity.unit),
                                   quantity.isTime, quantity.paramKey, quantity.resultSuffix, quantity.optIn));
        if (!quantity.optIn) names.append(quantity.name);
        all.append(quantity.name);
    }
    module.attr("QUANTITIES") = py::tuple(names);
    module.attr("ALL_QUANTITIES") = py::tuple(all);
    module.attr("_QUANTITY_ROWS") = py::tuple(rows);
    module.attr("SECOND_SEASON_PREFIX") = orvi::kSecondSeasonPrefix;
    module.attr("MISSING_VALUE") = MISSING_VALUE;
    module.attr("MAX_MISSING") = kMaxMissingDates;

    module.def("_detect_profile", &DetectProfile, py::arg("days"), py::arg("values"), py::arg("params"));
    module.def("_detect_stack", &DetectStack, py::arg("values"), py::arg("days"), py::arg("params"),
               py::arg("threads"), py::arg("scale"), py::arg("offset"), py::arg("nodata"),
               py::arg("valid_range"), py::arg("progress"), py::arg("double_precision"),
               py::arg("origin") = py::none());
    module.def("_season_years", &SeasonYearsOfDays, py::arg("days"), py::arg("origin"), py::arg("params"));
    module.def("_detect_profile_years", &DetectProfileYears, py::arg("days"), py::arg("values"), py::arg("params"),
               py::arg("origin"));
    module.def("_raise_library_error", &RaiseLibraryError);
    module.def("_thread_count", &ResolveThreadCount, py::arg("requested"), py::arg("lines"));
}
