/*
 * Gives Python a class, Params, over the C++ ParamSet, with a type and range check on the values
 * that come in. Tables tie a parameter name to a pointer to its member, and GetField and SetField
 * look a name up in them, then handle the few settings that need their own rules. The properties,
 * the keyword constructor, to_dict, repr and pickling all go through these two functions, so they
 * share one set of conversions. Loading fills a set without SetField, and CheckFields therefore
 * repeats the range checks afterwards. FieldOrder decides which names become properties and in
 * what order they are listed.
 */
#include "ParamsBinding.h"

#include "params/SeasonQuantities.h"
#include "trace/TraceStream.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace py = pybind11;

namespace orvi::python {
namespace {

// Integer fields, with the range the detection can work with.
struct IntegerField {
    const char* name;
    // A pointer to member lets one loop read or write any row as p.*f.member, so a further integer
    // parameter needs a table row and a place in FieldOrder rather than new code.
    int32_t ParamSet::*member;
    // The limits are wider than the int32_t member, so a value can be compared with them before it
    // is narrowed.
    long long low;
    long long high;
    const char* doc;
};

// A row whose limits are both of these has no limit beyond its storage type, and RangeText words
// it that way.
constexpr long long kIntMin = INT32_MIN;
constexpr long long kIntMax = INT32_MAX;

// Both limits are inclusive. SampleRate starts at 1 because sample positions are found by dividing
// a day by it, which zero would not allow.
const IntegerField kIntegerFields[] = {
    {"SmoothWin", &ParamSet::SmoothWin, 0, kIntMax, "smoothing window (carried; the smoother is fixed)"},
    {"PlateauCutOff", &ParamSet::PlateauCutOff, 0, 100,
     "plateau level, in percent of the season's amplitude below the maximum level"},
    {"SeasonBeginMin", &ParamSet::SeasonBeginMin, kIntMin, kIntMax,
     "first day of the search; the search starts at sample SeasonBeginMin / SampleRate"},
    {"SeasonEndMax", &ParamSet::SeasonEndMax, kIntMin, kIntMax,
     "last day of the search; the search ends at sample SeasonEndMax / SampleRate"},
    {"GrowthTimeMin", &ParamSet::GrowthTimeMin, 0, kIntMax, "shortest accepted growth time, days"},
    {"GrowthTimeMax", &ParamSet::GrowthTimeMax, 0, kIntMax, "longest accepted growth time, days"},
    {"SampleRate", &ParamSet::SampleRate, 1, kIntMax, "days between two dates"},
    {"DayOfImage", &ParamSet::DayOfImage, kIntMin, kIntMax, "day of the first date"},
    {"FirstDaysForLower", &ParamSet::FirstDaysForLower, 0, kIntMax,
     "days before the onset over which the base line is taken"},
};

struct RealField {
    const char* name;
    double ParamSet::*member;
    const char* doc;
};

// These rows carry no limits: a real parameter is accepted when it is finite, whatever its size or
// sign.
const RealField kRealFields[] = {
    {"MissingValue", &ParamSet::MissingValue, "missing-value code (carried; keyword MISSING)"},
    {"ThresholdBegin", &ParamSet::ThresholdBegin,
     "start of season: fraction of the season's amplitude (max level - base line) the curve rises through"},
    {"ThresholdEnd", &ParamSet::ThresholdEnd,
     "end of season: fraction of the season's amplitude the curve falls through after the maximum"},
    {"HumpampMin", &ParamSet::HumpampMin, "a season needs an amplitude strictly greater than this"},
};

struct FlagField {
    const char* name;
    int32_t ParamSet::*member;
    // Selects the documentation text of the property in BindParams; the accepted values are 0 and
    // 1 either way.
    bool result;  // asks for a result image
};

// The result flags of the quantity table, then the two other switches.
const std::vector<FlagField>& FlagFields() {
    // Built on the first call and shared by later ones, so the returned reference stays valid and
    // the loops over it do not rebuild the list.
    static const std::vector<FlagField> fields = [] {
        std::vector<FlagField> all;
        for (const SeasonQuantity& quantity : kSeasonQuantityTable)
            all.push_back({quantity.paramKey, quantity.flag, true});
        for (const OptInSwitch& opt_in : kOptInSwitches) all.push_back({opt_in.paramKey, opt_in.flag, true});
        all.push_back({"Debug", &ParamSet::Debug, false});
        all.push_back({"Version", &ParamSet::Version, false});
        return all;
    }();
    return fields;
}

struct TextField {
    const char* name;
    std::string ParamSet::*member;
};

const TextField kTextFields[] = {
    {"ImageDir", &ParamSet::ImageDir},
    {"WorkDir", &ParamSet::WorkDir},
    {"GenericFileName", &ParamSet::GenericFileName},
    {"ListFileName", &ParamSet::ListFileName},
};

// The order of the parameter file, for listings: its settings, the result
// flags of the quantity table, then the parameters it does not write.
const std::vector<const char*>& FieldOrder() {
    // Holds pointers, not copies, so the keys must stay alive as long as the program does. Each
    // name here must be one GetField knows, or ToDict ends in an AttributeError; a table row left
    // out of this list gets no property and is missing from to_dict and from pickles.
    static const std::vector<const char*> order = [] {
        std::vector<const char*> names = {
            "ImageDir",       "WorkDir",      "GenericFileName", "ListFileName", "SmoothWin",
            "PlateauCutOff",  "SeasonBeginMin", "SeasonEndMax",  "GrowthTimeMin", "GrowthTimeMax",
            "ThresholdBegin", "ThresholdEnd", "HumpampMin",      "SampleRate",   "DayOfImage",
            "FirstDaysForLower", "InitialDate",
        };
        for (const SeasonQuantity& quantity : kSeasonQuantityTable) names.push_back(quantity.paramKey);
        for (const OptInSwitch& opt_in : kOptInSwitches) names.push_back(opt_in.paramKey);
        names.insert(names.end(), {"MaxMissing", "SeasonYearStart", "SeasonYearMargin"});
        names.insert(names.end(), {"MissingValue", "Debug", "Version"});
        return names;
    }();
    return order;
}

std::string RangeText(const IntegerField& f) {
    // The full range is tested first because it also meets the next condition. DayOfImage gives "a
    // 32-bit integer", SampleRate "an integer of at least 1" and PlateauCutOff "an integer from 0
    // to 100".
    if (f.low == kIntMin && f.high == kIntMax) return "a 32-bit integer";
    if (f.high == kIntMax) return "an integer of at least " + std::to_string(f.low);
    return "an integer from " + std::to_string(f.low) + " to " + std::to_string(f.high);
}

// Uses Python's repr, so a message shows the text '5' with its quotes and the number 5 without
// them.
std::string ValueText(const py::handle& value) { return py::repr(value).cast<std::string>(); }

// A whole number from any object with __index__; TypeError otherwise.
long long WholeNumber(const char* name, const py::handle& value, long long low, long long high,
                      const std::string& range) {
    // Floats are singled out before the index conversion, which would refuse them all alike.
    // Infinity and NaN count as values out of range and raise ValueError, while a finite float
    // raises TypeError even when it is whole: 2.0 is refused where 2 is accepted.
    if (PyFloat_Check(value.ptr())) {
        const double d = value.cast<double>();
        if (!std::isfinite(d))
            throw py::value_error(std::string(name) + " must be " + range + ", got " + ValueText(value));
        throw py::type_error(std::string(name) + " takes a whole number, got " + ValueText(value));
    }
    // Returns a new reference, or null with a Python error pending. That error is cleared before
    // ValueText calls back into Python and before another exception replaces it. A bool passes
    // here, True as 1 and False as 0.
    PyObject* index = PyNumber_Index(value.ptr());
    if (!index) {
        PyErr_Clear();
        throw py::type_error(std::string(name) + " takes a whole number, got " + ValueText(value));
    }
    // For a number beyond 64 bits the conversion returns -1 and sets overflow. The flag has to be
    // tested as well as the limits, since -1 lies within the range of a field such as DayOfImage.
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(index, &overflow);
    // Released before the range test so that the throw below cannot leak the reference.
    Py_DECREF(index);
    if (overflow != 0 || n < low || n > high)
        throw py::value_error(std::string(name) + " must be " + range + ", got " + ValueText(value));
    // The callers pass limits that fit 32 bits, which is what makes their casts to int32_t
    // lossless.
    return n;
}

double FiniteReal(const char* name, const py::handle& value) {
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()))
        throw py::type_error(std::string(name) + " takes a number, got " + ValueText(value));
    const double d = PyFloat_AsDouble(value.ptr());
    // -1.0 is both a legitimate value and the error result of PyFloat_AsDouble; the pending Python
    // error tells the two apart.
    if (d == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::type_error(std::string(name) + " takes a number, got " + ValueText(value));
    }
    if (!std::isfinite(d)) throw py::value_error(std::string(name) + " must be a finite number, got " + ValueText(value));
    return d;
}

// Accepts a str and nothing else, so a pathlib path must be converted by the caller. The NUL needs
// a search of its own, because the character set given to find_first_of is a C string and ends at
// its first NUL.
std::string FileText(const char* name, const py::handle& value) {
    if (!PyUnicode_Check(value.ptr()))
        throw py::type_error(std::string(name) + " takes a str, got " + ValueText(value));
    const std::string text = value.cast<std::string>();
    // The parameter file holds the text between double quotes on one line.
    if (text.find_first_of("\"\r\n", 0) != std::string::npos || text.find('\0') != std::string::npos)
        throw py::value_error(std::string(name) +
                              " cannot hold a double quote, a line end or a NUL (the parameter file "
                              "could not read it back), got " + ValueText(value));
    return text;
}

// Turns a date that does not exist, or one whose year lies outside 1 to 9999, into None. Python's
// date type covers just those years and would raise for others.
py::object DateObject(const CalendarDate& date) {
    if (!date.ok()) return py::none();
    const int year = static_cast<int>(date.year());
    if (year < 1 || year > 9999) return py::none();
    return py::module_::import("datetime")
        .attr("date")(year, static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

CalendarDate DateValue(const py::handle& value) {
    py::module_ datetime = py::module_::import("datetime");
    // A datetime.datetime is a subclass of date, so it is accepted too and its time of day is
    // dropped. Python has already validated the parts, so no ok() test follows here, unlike for
    // the text form.
    if (py::isinstance(value, datetime.attr("date"))) {
        const int year = value.attr("year").cast<int>();
        const unsigned month = value.attr("month").cast<unsigned>();
        const unsigned day = value.attr("day").cast<unsigned>();
        return CalendarDate{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    }
    if (PyUnicode_Check(value.ptr())) {
        const CalendarDate date = ParseParamDate(value.cast<std::string>());
        if (!date.ok())
            throw py::value_error("InitialDate: " + ValueText(value) +
                                  " is not a date (month/day/year, as in 1/1/00)");
        return date;
    }
    // None ends up here as well: the date has no unset state that can be assigned from Python.
    throw py::type_error("InitialDate takes a datetime.date or a text such as \"1/1/00\", got " +
                         ValueText(value));
}

// Looks the name up in one table after another, then among the special settings. What it returns
// for a setting in use has a form SetField accepts, which the pickle round trip relies on.
py::object GetField(const ParamSet& p, const std::string& name) {
    for (const IntegerField& f : kIntegerFields)
        if (name == f.name) return py::int_(p.*f.member);
    for (const RealField& f : kRealFields)
        if (name == f.name) return py::float_(p.*f.member);
    for (const FlagField& f : FlagFields())
        if (name == f.name) return py::int_(p.*f.member);
    for (const TextField& f : kTextFields)
        if (name == f.name) return py::str(p.*f.member);
    if (name == "InitialDate") return DateObject(p.InitialDate);
    // The optional settings: None when not set.
    if (name == "MaxMissing") {
        // A negative count means not set, as 0 is a valid limit. A percentage goes out as text,
        // because a bare number would be read back as a count of dates.
        if (p.MaxMissing < 0) return py::none();
        if (p.MaxMissingIsPercent) return py::str(MaxMissingText(p));
        return py::int_(p.MaxMissing);
    }
    if (name == "SeasonYearStart") {
        // Month 0 marks the setting as not set; the day is not consulted.
        if (p.SeasonYearStartMonth <= 0) return py::none();
        return py::str(SeasonYearStartText(p));
    }
    // The explicit py::object gives both arms of the conditional a common type. Zero is a real
    // margin, so a negative value stands for not set.
    if (name == "SeasonYearMargin") return p.SeasonYearMargin < 0 ? py::object(py::none()) : py::int_(p.SeasonYearMargin);
    throw py::attribute_error("Params has no parameter " + name);
}

// For the table fields the conversion runs before the assignment, so a refused value throws and
// leaves the old one in place. An unknown name falls through every test to the AttributeError at
// the end.
void SetField(ParamSet& p, const std::string& name, const py::handle& value) {
    for (const IntegerField& f : kIntegerFields)
        if (name == f.name) {
            p.*f.member = static_cast<int32_t>(WholeNumber(f.name, value, f.low, f.high, RangeText(f)));
            return;
        }
    for (const RealField& f : kRealFields)
        if (name == f.name) {
            p.*f.member = FiniteReal(f.name, value);
            return;
        }
    for (const FlagField& f : FlagFields())
        if (name == f.name) {
            // The shared integer check also takes a bool, so True is stored as 1; 2 raises
            // ValueError.
            p.*f.member = static_cast<int32_t>(WholeNumber(f.name, value, 0, 1, "0 or 1 (or a bool)"));
            return;
        }
    for (const TextField& f : kTextFields)
        if (name == f.name) {
            p.*f.member = FileText(f.name, value);
            return;
        }
    if (name == "InitialDate") {
        p.InitialDate = DateValue(value);
        return;
    }
    if (name == "MaxMissing") {
        if (value.is_none()) {
            p.MaxMissing = -1;
            p.MaxMissingIsPercent = 0;
            return;
        }
        // Text can mean a count or a percentage, so the parser gets the whole set and not a single
        // member: the number and the percent flag belong together.
        if (py::isinstance<py::str>(value)) {
            if (!ParseMaxMissing(value.cast<std::string>(), p))
                throw py::value_error("MaxMissing takes a count of dates (4) or a percentage of them (\"10%\"), got " +
                                      ValueText(value));
            return;
        }
        // The percent flag must be cleared along with storing a count. After "10%" followed by 4,
        // a flag left at 1 would make GetField return the 4 as a percentage.
        p.MaxMissing = static_cast<int32_t>(WholeNumber("MaxMissing", value, 0, kIntMax, "an integer of at least 0"));
        p.MaxMissingIsPercent = 0;
        return;
    }
    if (name == "SeasonYearStart") {
        if (value.is_none()) {
            // The month alone marks the setting as unset for GetField; the day is cleared too, so
            // no remnant of an earlier value stays in the set.
            p.SeasonYearStartMonth = p.SeasonYearStartDay = 0;
            return;
        }
        if (!py::isinstance<py::str>(value) || !ParseSeasonYearStart(value.cast<std::string>(), p))
            throw py::value_error("SeasonYearStart takes a month and day \"MM-DD\" (\"07-01\"), got " + ValueText(value));
        return;
    }
    if (name == "SeasonYearMargin") {
        // None is stored as -1, outside the accepted 0 to 366, so it stays distinct from a margin
        // of zero days.
        p.SeasonYearMargin =
            value.is_none() ? -1 : static_cast<int32_t>(WholeNumber("SeasonYearMargin", value, 0, 366, "an integer from 0 to 366"));
        return;
    }
    throw py::attribute_error("Params has no parameter " + name);
}

py::dict ToDict(const ParamSet& p) {
    py::dict fields;
    // Python dicts keep insertion order, so the keys come out in the order of FieldOrder. Optional
    // settings that are not set appear with the value None instead of being left out.
    for (const char* name : FieldOrder()) fields[name] = GetField(p, name);
    return fields;
}

// Text the library writes to its trace streams while `work` runs, kept from
// the diagnostic files.
template <typename Work>
std::string CapturedErrors(Work&& work) {
    TraceCapture capture;
    {
        // The inner block ends the redirection before the text is read, and the scope's destructor
        // also ends it when work throws.
        TraceCapture::Scope scope(capture);
        work();
    }
    return capture.err_text();
}

// Each parameter within the range its attribute accepts (the check the
// setters make); `where` starts the message ("parameter file F: ").
void CheckFields(const ParamSet& p, const std::string& where) {
    // Stops at the first parameter out of range. Text, InitialDate and the optional settings are
    // not looked at here. A file F with SampleRate 0 gives "parameter file F: parameter SampleRate
    // must be an integer of at least 1, got 0".
    for (const IntegerField& f : kIntegerFields) {
        const long long v = p.*f.member;
        if (v < f.low || v > f.high)
            throw py::value_error(where + "parameter " + std::string(f.name) + " must be " + RangeText(f) +
                                  ", got " + std::to_string(v));
    }
    for (const RealField& f : kRealFields)
        if (!std::isfinite(p.*f.member))
            throw py::value_error(where + "parameter " + std::string(f.name) + " must be a finite number");
    for (const FlagField& f : FlagFields())
        if (p.*f.member != 0 && p.*f.member != 1)
            throw py::value_error(where + "parameter " + std::string(f.name) + " must be 0 or 1, got " +
                                  std::to_string(p.*f.member));
}

ParamSet LoadParams(const std::filesystem::path& path) {
    ParamSet params;
    int loaded = 0;
    ParamFileNotes notes;
    const std::string name = path.string();
    // The captured text is dropped: the result of Load and the notes decide which exception is
    // raised. The lambda captures by reference so that loaded is set in this function.
    CapturedErrors([&] { loaded = params.Load(name.c_str(), &notes); });
    if (!loaded) {
        const std::string message = "cannot open parameter file " + name;
        // The Python error is set by hand to reach these two OSError subclasses, and
        // error_already_set then takes over the pending error and carries it through the C++
        // frames.
        PyErr_SetString(std::filesystem::is_directory(path) ? PyExc_IsADirectoryError
                                                            : PyExc_FileNotFoundError,
                        message.c_str());
        throw py::error_already_set();
    }
    // A file without a single parameter (an image, any binary file) is no
    // parameter file: its "set" would be the defaults.
    if (notes.parametersFound == 0)
        throw py::value_error("parameter file " + name + " holds no parameter");
    // A value the attribute would refuse is refused here too.
    CheckFields(params, "parameter file " + name + ": ");
    return params;
}

// Takes the set by non-const reference because saving changes its bookkeeping. After a failed save
// Modified stays 1.
void SaveParams(ParamSet& params, const std::filesystem::path& path) {
    const std::string name = path.string();
    // Save clears Modified only when the file was written.
    params.Modified = 1;
    std::string errors = CapturedErrors([&] { params.Save(name.c_str()); });
    // The trace text serves as the message, without its trailing line ends. If nothing was traced,
    // a message naming the file takes its place.
    if (params.Modified) {
        while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.pop_back();
        // The temporary string lives until the end of this full expression, and PyErr_SetString
        // makes its own Python string from it, so the pointer need not last longer.
        PyErr_SetString(PyExc_OSError, errors.empty() ? ("cannot write " + name).c_str() : errors.c_str());
        throw py::error_already_set();
    }
}

}  // namespace

// Adds the one rule that spans two parameters. A setter cannot enforce it: moving the search from
// 1..100 to 200..300 one attribute at a time passes through 200..100. Equal days are accepted.
// LoadParams does not call this, so a file with the days reversed still loads and fails here.
void CheckParams(const ParamSet& p) {
    CheckFields(p, "");
    // The search runs from SeasonBeginMin to SeasonEndMax: the other way
    // round it finds no season in any profile.
    if (p.SeasonBeginMin > p.SeasonEndMax)
        throw py::value_error("parameter SeasonBeginMin (" + std::to_string(p.SeasonBeginMin) +
                              ") must not be after SeasonEndMax (" + std::to_string(p.SeasonEndMax) +
                              "): the season search would be empty");
}

void BindParams(py::module_& module) {
    py::class_<ParamSet> params(module, "Params", R"doc(
The parameters of a detection run, with the defaults of a new parameter file.

Every parameter is an attribute named as in the parameter file (SampleRate,
DayOfImage, SeasonBeginMin, ...). Setting a value outside its range raises
ValueError; a value of the wrong kind raises TypeError. Params(**values) starts
from the defaults and sets the given parameters.

The detection reads SeasonBeginMin, SeasonEndMax, SampleRate, FirstDaysForLower,
HumpampMin, GrowthTimeMin, GrowthTimeMax and PlateauCutOff; SampleRate and
DayOfImage also date the images of a series. The other parameters are carried.
)doc");
    params.def(py::init([](const py::kwargs& values) {
                   ParamSet p;
                   // The set is local until it is returned, so one refused value or unknown name
                   // means that no Params object is created at all.
                   for (const auto& item : values) SetField(p, item.first.cast<std::string>(), item.second);
                   return p;
               }),
               "Params(**values): the defaults, then the given parameters.");
    params.def_static("load", &LoadParams, py::arg("path"),
                      "Reads a parameter file (keyword file, '.ini') into a new Params: the defaults, "
                      "then the file's entries, by the rules of the parameter file. Raises "
                      "FileNotFoundError when the file cannot be opened, ValueError when it holds "
                      "no parameter or a value its attribute would refuse.");
    params.def("save", &SaveParams, py::arg("path"),
               "Writes the parameter file (one line per setting, as the desktop writes it). The "
               "file is replaced only once "
               "complete; OSError when it cannot be written.");
    params.def("to_dict", &ToDict, "Every parameter, in the order of the parameter file.");
    params.def("check", &CheckParams,
               "Raises ValueError when a parameter lies outside the range the detection works with, "
               "or when SeasonBeginMin is after SeasonEndMax.");
    // Read-only, and absent from FieldOrder, so to_dict and pickles do not carry it.
    params.def_property_readonly("FileName", [](const ParamSet& p) { return p.FileName; },
                                 "The file last loaded or saved.");
    params.def("__eq__", [](const ParamSet& a, const py::object& b) -> py::object {
        // NotImplemented lets Python try the other operand and then fall back to identity, so
        // comparing with an unrelated object gives False and no exception. It is a shared
        // singleton, hence the borrow, which adds a reference.
        if (!py::isinstance<ParamSet>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
        // FileName and Modified are bookkeeping, not parameters.
        ParamSet left = a;
        ParamSet right = b.cast<const ParamSet&>();
        // The bookkeeping members are made equal on the two copies, so the comparison of whole
        // sets can be used without touching either operand.
        left.FileName = right.FileName;
        left.Modified = right.Modified;
        return py::bool_(left == right);
    });
    // A set can be changed after it is created and compares by value, so a hash could not stay in
    // step with equality. With None here, hash() raises TypeError and a Params cannot be a dict
    // key.
    params.attr("__hash__") = py::none();
    params.def("__copy__", [](const ParamSet& p) { return ParamSet(p); });
    // The second argument is the memo dict that Python's deepcopy passes; copying the C++ value as
    // a whole has no use for it.
    params.def("__deepcopy__", [](const ParamSet& p, const py::object&) { return ParamSet(p); });
    params.def("copy", [](const ParamSet& p) { return ParamSet(p); }, "An independent copy.");
    params.def("__repr__", [](const ParamSet& p) {
        std::string text = "Params(";
        bool first = true;
        for (const auto& item : ToDict(p)) {
            // The separator goes before each item but the first, so none is left over at the end.
            // Text values appear in quotes, as in ImageDir='maps'.
            text += first ? "" : ", ";
            first = false;
            text += item.first.cast<std::string>() + "=" + ValueText(item.second);
        }
        return text + ")";
    });
    // Params travel to the workers of a Dask cluster by pickle.
    params.def(py::pickle([](const ParamSet& p) { return ToDict(p); },
                          [](const py::dict& state) {
                              // Unpickling starts from the defaults and assigns by name through
                              // SetField, so the values are checked again on arrival.
                              ParamSet p;
                              for (const auto& item : state) {
                                  // Skipping leaves the default of the new set in place. It is
                                  // needed for InitialDate, since DateValue raises TypeError for
                                  // None.
                                  if (item.second.is_none()) continue;  // a date outside datetime's range
                                  SetField(p, item.first.cast<std::string>(), item.second);
                              }
                              return p;
                          }));

    // One property per parameter. The documentation texts must outlive the module.
    static std::deque<std::string> docs;
    for (const char* name : FieldOrder()) {
        // A std::string makes the comparisons below compare characters; two const char* would
        // compare addresses.
        const std::string key = name;
        std::string doc;
        // The range is appended from the same row that the check uses, so the text cannot drift
        // from the rule. SampleRate becomes "days between two dates; an integer of at least 1."
        for (const IntegerField& f : kIntegerFields)
            if (key == f.name) doc = std::string(f.doc) + "; " + RangeText(f) + ".";
        for (const RealField& f : kRealFields)
            if (key == f.name) doc = std::string(f.doc) + "; a finite number.";
        for (const FlagField& f : FlagFields())
            if (key == f.name)
                doc = f.result ? "1 when the whole-map run writes this result; 0 or 1."
                               : "switch carried with the set; 0 or 1.";
        for (const TextField& f : kTextFields)
            if (key == f.name) doc = "text carried with the set (no double quote, no line end).";
        if (key == "InitialDate") doc = "date of the first image (carried), a datetime.date.";
        if (key == "MaxMissing")
            doc = "most missing dates a profile may have and still be processed: a count (4), a "
                  "percentage of the dates (\"10%\"), or None for the default rule (3 dates).";
        if (key == "SeasonYearStart")
            doc = "month and day a season-year begins (\"07-01\"), or None; carried with the set.";
        if (key == "SeasonYearMargin")
            doc = "days of the neighbouring season-years a season-year's profile takes in (0 to "
                  "366), or None; carried with the set.";
        // The lambdas capture key by value because they outlive this loop pass. The texts are kept
        // in a deque since adding at its end does not move the strings already there, so pointers
        // taken earlier from c_str() stay valid; a growing vector would relocate them.
        params.def_property(
            name, [key](const ParamSet& p) { return GetField(p, key); },
            [key](ParamSet& p, const py::object& value) { SetField(p, key, value); },
            docs.emplace_back(std::move(doc)).c_str());
    }
    // The names are copied into strings first so that they convert to Python str. A tuple keeps
    // callers from altering the list, and its order matches the keys of to_dict.
    params.attr("NAMES") = py::tuple(py::cast(std::vector<std::string>(FieldOrder().begin(), FieldOrder().end())));
}

}  // namespace orvi::python
