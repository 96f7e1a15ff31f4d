#include "params/ParamSet.h"

#include "params/InputFile.h"
#include "params/Path.h"
#include "params/SeasonQuantities.h"

#include "trace/TraceStream.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

namespace {

bool IsWhite(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsTokenDelimiter(char c) { return c == ' ' || c == ';' || c == '\t' || c == '\n'; }

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

enum class ValueType { Real, Integer, Flag, String, Date, MaxMissing, MonthDay, Margin, ResultFormat };

// A keyword of a setting that is not a result flag.
struct FixedKeyword {
    const char* word;
    ValueType type;
    void* (*field)(ParamSet&);
};

template <auto Member>
void* FieldOf(ParamSet& set) {
    return &(set.*Member);
}

// The settings tested before the result flags, then (in Keywords) the result
// flags in the order of the quantity table, then the texts and the date.
constexpr FixedKeyword kLeadingKeywords[] = {
    {"MISSING", ValueType::Real, FieldOf<&ParamSet::MissingValue>},
    {"HUMPAMPMIN", ValueType::Real, FieldOf<&ParamSet::HumpampMin>},
    {"THRESHOLDBEGIN", ValueType::Real, FieldOf<&ParamSet::ThresholdBegin>},
    {"THRESHOLDEND", ValueType::Real, FieldOf<&ParamSet::ThresholdEnd>},
    {"SMOOTHWIN", ValueType::Integer, FieldOf<&ParamSet::SmoothWin>},
    {"GROWTHTIMEMIN", ValueType::Integer, FieldOf<&ParamSet::GrowthTimeMin>},
    {"DAYOFIMAGE", ValueType::Integer, FieldOf<&ParamSet::DayOfImage>},
    {"GROWTHTIMEMAX", ValueType::Integer, FieldOf<&ParamSet::GrowthTimeMax>},
    {"SEASONBEGINMIN", ValueType::Integer, FieldOf<&ParamSet::SeasonBeginMin>},
    {"SEASONENDMAX", ValueType::Integer, FieldOf<&ParamSet::SeasonEndMax>},
    {"PLATEAUCUTOFF", ValueType::Integer, FieldOf<&ParamSet::PlateauCutOff>},
    {"SAMPLERATE", ValueType::Integer, FieldOf<&ParamSet::SampleRate>},
    {"FIRSTDAYSFORLOWER", ValueType::Integer, FieldOf<&ParamSet::FirstDaysForLower>},
    {"DEBUG", ValueType::Flag, FieldOf<&ParamSet::Debug>},
    {"VERSION", ValueType::Flag, FieldOf<&ParamSet::Version>},
};
constexpr FixedKeyword kTrailingKeywords[] = {
    {"IMAGEDIR", ValueType::String, FieldOf<&ParamSet::ImageDir>},
    {"WORKDIR", ValueType::String, FieldOf<&ParamSet::WorkDir>},
    {"GENERICFILENAME", ValueType::String, FieldOf<&ParamSet::GenericFileName>},
    {"LISTFILENAME", ValueType::String, FieldOf<&ParamSet::ListFileName>},
    {"INITIALDATE", ValueType::Date, FieldOf<&ParamSet::InitialDate>},
};

// The optional settings, tested before every other keyword. A file without
// them is read as it always was. MaxMissing is written "MaxNoDataDates":
// a reader without the optional settings takes any key holding "MISSING" for
// the missing value, so a written "MaxMissing" would change what it reads.
// "MaxMissing" itself is still read (tested before "MISSING").
constexpr FixedKeyword kOptionalKeywords[] = {
    {"MAXNODATADATES", ValueType::MaxMissing, FieldOf<&ParamSet::MaxMissing>},
    {"MAXMISSING", ValueType::MaxMissing, FieldOf<&ParamSet::MaxMissing>},
    {"SEASONYEARSTART", ValueType::MonthDay, FieldOf<&ParamSet::SeasonYearStartMonth>},
    {"SEASONYEARMARGIN", ValueType::Margin, FieldOf<&ParamSet::SeasonYearMargin>},
    {"RESULTFORMAT", ValueType::ResultFormat, FieldOf<&ParamSet::ResultFormat>},
};

// A keyword as Load tests it: the upper-case word and the field it sets.
struct Keyword {
    explicit Keyword(const FixedKeyword& fixed, bool opt_in = false)
        : word(fixed.word), type(fixed.type), field(fixed.field), optIn(opt_in) {}
    explicit Keyword(const orvi::SeasonQuantity& quantity)
        : word(Upper(quantity.paramKey)), type(ValueType::Flag), flag(quantity.flag), optIn(quantity.optIn) {}
    explicit Keyword(const orvi::OptInSwitch& opt_in)
        : word(Upper(opt_in.paramKey)), type(ValueType::Flag), flag(opt_in.flag), optIn(true) {}

    void* Field(ParamSet& set) const { return flag ? &(set.*flag) : field(set); }

    std::string word;
    ValueType type;
    void* (*field)(ParamSet&) = nullptr;
    int32_t ParamSet::*flag = nullptr;
    // An opt-in key: reading it raises the number of keys Load reads by one,
    // so that the keys of older files meet the same limit as before.
    bool optIn = false;
};

// Keywords in the order a key is tested against them: the first keyword that
// occurs anywhere in the upper-cased key wins.
const std::vector<Keyword>& Keywords() {
    static const std::vector<Keyword> keywords = [] {
        std::vector<Keyword> all;
        for (const FixedKeyword& fixed : kOptionalKeywords) all.emplace_back(fixed, true);
        for (const FixedKeyword& fixed : kLeadingKeywords) all.emplace_back(fixed);
        for (const orvi::SeasonQuantity& quantity : orvi::kSeasonQuantityTable) all.emplace_back(quantity);
        // The opt-in switches (quality band, second season), after the result flags.
        for (const orvi::OptInSwitch& opt_in : orvi::kOptInSwitches) all.emplace_back(opt_in);
        for (const FixedKeyword& fixed : kTrailingKeywords) all.emplace_back(fixed);
        return all;
    }();
    return keywords;
}

// Load reads at most this many keys: one per keyword that is not opt-in and
// two more (30 with the eight result flags), plus one per opt-in key or optional setting read;
// reading one fewer or more draws a warning.
constexpr int kOptInQuantities = [] {
    int count = 0;
    for (const orvi::SeasonQuantity& quantity : orvi::kSeasonQuantityTable) count += quantity.optIn ? 1 : 0;
    return count;
}();
constexpr int kMaxKeys = static_cast<int>(std::size(kLeadingKeywords) + std::size(kTrailingKeywords)) +
                         orvi::kSeasonQuantityCount - kOptInQuantities + 2;

// The joined text and the cursor that walks over it.
class Cursor {
public:
    explicit Cursor(std::string text) : text_(std::move(text)) {}

    bool AtEnd() const { return pos_ >= text_.size(); }

    // Next key: a run of characters that are neither '=' nor ';'. The delimiter
    // that ends it is consumed. False when no key is left.
    bool NextKey(std::string& key) {
        while (pos_ < text_.size() && (text_[pos_] == '=' || text_[pos_] == ';')) ++pos_;
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find_first_of("=;", pos_);
        if (end == std::string::npos) {
            key = text_.substr(pos_);
            pos_ = text_.size();
        } else {
            key = text_.substr(pos_, end - pos_);
            pos_ = end + 1;
        }
        return true;
    }

    // True when nothing but white space (or, for a token, token delimiters)
    // is left: the keyword has no value.
    bool OnlyWhiteLeft(bool token) const {
        for (size_t i = pos_; i < text_.size(); ++i)
            if (!IsWhite(text_[i]) && !(token && IsTokenDelimiter(text_[i]))) return false;
        return true;
    }

    // End of the word that starts after white space at the cursor: the
    // value's text as written, up to white space or the next separator.
    size_t WordEnd() const {
        size_t p = pos_;
        while (p < text_.size() && IsWhite(text_[p])) ++p;
        while (p < text_.size() && !IsWhite(text_[p]) && text_[p] != ';' && text_[p] != '=') ++p;
        return p;
    }
    // That word.
    std::string Word() const {
        size_t p = pos_;
        while (p < text_.size() && IsWhite(text_[p])) ++p;
        return text_.substr(p, WordEnd() - p);
    }

    // Longest decimal real after white space. With no number the result is 0
    // and the cursor does not move. *whole tells whether the number was the
    // whole word and within the range of a double.
    double ReadReal(bool* whole) {
        const size_t wordEnd = WordEnd();
        *whole = false;
        size_t p = pos_;
        while (p < text_.size() && IsWhite(text_[p])) ++p;
        size_t start = p;
        if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
        size_t digits = 0;
        while (p < text_.size() && IsDigit(text_[p])) ++p, ++digits;
        if (p < text_.size() && text_[p] == '.') {
            ++p;
            while (p < text_.size() && IsDigit(text_[p])) ++p, ++digits;
        }
        if (digits == 0) return 0.0;
        if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
            size_t q = p + 1;
            if (q < text_.size() && (text_[q] == '+' || text_[q] == '-')) ++q;
            if (q < text_.size() && IsDigit(text_[q])) {
                while (q < text_.size() && IsDigit(text_[q])) ++q;
                p = q;
            }
        }
        size_t from = start + (text_[start] == '+' ? 1 : 0);
        double value = 0.0;
        auto result = std::from_chars(text_.data() + from, text_.data() + p, value);
        if (result.ec == std::errc::result_out_of_range) {
            // Beyond the range of a double: a negative exponent gives zero, any
            // other the largest finite value, with the number's sign. (An
            // infinity would be saved as a text that reads back as no number.)
            size_t e = text_.find_first_of("eE", from);
            bool tiny = e != std::string::npos && e < p && text_[e + 1] == '-';
            value = tiny ? 0.0 : std::numeric_limits<double>::max();
            if (text_[start] == '-') value = -value;
        }
        *whole = p == wordEnd && result.ec == std::errc();
        pos_ = p;
        return value;
    }

    // Decimal integer after white space, limited to the 32-bit range. With no
    // digits the result is 0 and the cursor does not move. *whole tells
    // whether the number was the whole word and within that range.
    int32_t ReadInteger(bool* whole) {
        const size_t wordEnd = WordEnd();
        *whole = false;
        size_t p = pos_;
        while (p < text_.size() && IsWhite(text_[p])) ++p;
        bool negative = false;
        if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
        if (p >= text_.size() || !IsDigit(text_[p])) return 0;
        long long value = 0;
        while (p < text_.size() && IsDigit(text_[p])) {
            if (value <= INT32_MAX) value = value * 10 + (text_[p] - '0');
            ++p;
        }
        if (negative) value = -value;
        *whole = p == wordEnd && value >= INT32_MIN && value <= INT32_MAX;
        if (value > INT32_MAX) value = INT32_MAX;
        if (value < INT32_MIN) value = INT32_MIN;
        pos_ = p;
        return static_cast<int32_t>(value);
    }

    // Token of a flag or a date: skips spaces, semicolons, tabs and line feeds,
    // then takes the text up to the next of them and moves behind it.
    std::string ReadToken() {
        while (pos_ < text_.size() && IsTokenDelimiter(text_[pos_])) ++pos_;
        size_t start = pos_;
        while (pos_ < text_.size() && !IsTokenDelimiter(text_[pos_])) ++pos_;
        std::string token = text_.substr(start, pos_ - start);
        if (pos_ < text_.size()) ++pos_;
        return token;
    }

    // Quoted text. Two adjacent quotes are the empty text and leave the cursor
    // on them; otherwise the text runs to the next quote (or the end).
    std::string ReadString() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
        if (text_.compare(pos_, 2, "\"\"") == 0) return std::string();
        while (pos_ < text_.size() && text_[pos_] == '"') ++pos_;
        size_t end = text_.find('"', pos_);
        if (end == std::string::npos) {
            std::string value = text_.substr(pos_);
            pos_ = text_.size();
            return value;
        }
        std::string value = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        return value;
    }

private:
    std::string text_;
    size_t pos_ = 0;
};

int32_t FlagOfWord(const std::string& token) {
    std::string word = Upper(token);
    if (word.find("YES") != std::string::npos) return 1;
    if (word.find("NO") != std::string::npos) return 0;
    if (word.find("ON") != std::string::npos) return 1;
    if (word.find('0') != std::string::npos) return 0;
    if (word.find('1') != std::string::npos) return 1;
    return 0;
}

// The whole file as one text: every line followed by one space, line ends
// (and a carriage return before them) dropped.
std::string JoinedText(std::istream& in) {
    std::string joined;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        joined += line;
        joined += ' ';
    }
    return joined;
}

// The line that tells which key held which text, and what was read from it.
std::string DoubtfulNumberLine(const std::string& key, const std::string& word,
                               const std::string& read) {
    return key + " holds \"" + word + "\", read as " + read;
}

std::string ShortReal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Reads the value of the keyword found in key. A number whose text is not
// wholly a number of its kind is still read the way the file format reads
// it, and noted in doubtful.
void ReadValue(Cursor& cursor, const Keyword& keyword, const std::string& key, ParamSet& set,
               std::vector<std::string>& doubtful) {
    void* field = keyword.Field(set);
    // A keyword at the very end of the file has no value: its field stays.
    bool token = keyword.type == ValueType::Flag || keyword.type == ValueType::Date ||
                 keyword.type == ValueType::MaxMissing || keyword.type == ValueType::MonthDay ||
                 keyword.type == ValueType::ResultFormat;
    if (cursor.OnlyWhiteLeft(token)) return;
    bool whole = true;
    const std::string word = cursor.Word();
    switch (keyword.type) {
        case ValueType::Real: {
            const double value = cursor.ReadReal(&whole);
            *static_cast<double*>(field) = value;
            if (!whole) doubtful.push_back(DoubtfulNumberLine(key, word, ShortReal(value)));
            break;
        }
        case ValueType::Integer: {
            const int32_t value = cursor.ReadInteger(&whole);
            *static_cast<int32_t*>(field) = value;
            if (!whole) doubtful.push_back(DoubtfulNumberLine(key, word, std::to_string(value)));
            // Every date would fall on one day, or the days run backwards.
            else if (keyword.word == "SAMPLERATE" && value < 1)
                doubtful.push_back(key + " holds \"" + word + "\": the days between two dates must be at least 1");
            break;
        }
        case ValueType::Flag:
            *static_cast<int32_t*>(field) = FlagOfWord(cursor.ReadToken());
            break;
        case ValueType::String:
            *static_cast<std::string*>(field) = cursor.ReadString();
            break;
        case ValueType::MaxMissing: {
            const std::string text = cursor.ReadToken();
            if (!ParseMaxMissing(text, set))
                doubtful.push_back(key + " holds \"" + text +
                                   "\", which is neither a count of dates (4) nor a percentage of them "
                                   "(10%): not used");
            break;
        }
        case ValueType::MonthDay: {
            const std::string text = cursor.ReadToken();
            if (!ParseSeasonYearStart(text, set))
                doubtful.push_back(key + " holds \"" + text + "\", which is not a month and day (MM-DD): not used");
            break;
        }
        case ValueType::ResultFormat: {
            const std::string text = cursor.ReadToken();
            if (!ParseResultFormat(text, set))
                doubtful.push_back(key + " holds \"" + text +
                                   "\", which is not IDA, GTiff, COG or NetCDF: not used");
            break;
        }
        case ValueType::Margin: {
            const int32_t value = cursor.ReadInteger(&whole);
            if (whole && value >= 0 && value <= 366)
                set.SeasonYearMargin = value;
            else
                doubtful.push_back(key + " holds \"" + word + "\", which is not a number of days from 0 to 366: not used");
            break;
        }
        case ValueType::Date: {
            std::string token = cursor.ReadToken();
            trace_err << token << "\n";
            *static_cast<CalendarDate*>(field) = ParseParamDate(token);
            if (!static_cast<CalendarDate*>(field)->ok())
                doubtful.push_back(key + " holds \"" + token + "\", which is not a date (MM/DD/YY or YYYY/MM/DD)");
            break;
        }
    }
}

std::string RealText(double value) { return trace_number_text(value); }

// Width of the result flags' keys in a saved file, "=" in the next column.
constexpr size_t kFlagKeyWidth = 20;

}  // namespace

ParamSet::ParamSet() {
    SetDefaults();
    Modified = 0;
}

ParamSet::ParamSet(const char* filename) : ParamSet() {
    Load(filename);
    Modified = 0;
}

ParamSet::~ParamSet() = default;

void ParamSet::SetDefaults() {
    ImageDir.clear();
    WorkDir.clear();
    GenericFileName.clear();
    ListFileName.clear();
    MissingValue = -9999.0;
    SmoothWin = 5;
    PlateauCutOff = 20;
    SeasonBeginMin = 1;
    SeasonEndMax = 365;
    GrowthTimeMin = 15;
    GrowthTimeMax = 300;
    ThresholdBegin = 0.12;
    ThresholdEnd = 0.25;
    HumpampMin = 0.3;
    SampleRate = 10;
    DayOfImage = 5;
    FirstDaysForLower = 30;
    InitialDate = ParseParamDate("01/01/2000");
    MaxMissing = -1;
    MaxMissingIsPercent = 0;
    SeasonYearStartMonth = 0;
    SeasonYearStartDay = 0;
    SeasonYearMargin = -1;
    ResultFormat = kResultFormatDefault;
    // Every result image of the eight is asked for; the opt-in ones are not.
    for (const orvi::SeasonQuantity& quantity : orvi::kSeasonQuantityTable)
        this->*quantity.flag = quantity.optIn ? 0 : 1;
    for (const orvi::OptInSwitch& opt_in : orvi::kOptInSwitches) this->*opt_in.flag = 0;
    Debug = 0;
    Version = 0;
    Modified = 1;
}

int ParamSet::Load(const char* filename, ParamFileNotes* notes) {
    FileName = filename ? filename : "";
    ParamFileNotes found;
    std::ifstream in;
    std::error_code ec;
    if (!std::filesystem::is_directory(FileName, ec) && AcceptInputFile(FileName))
        in.open(FileName, std::ios::binary);
    if (!in.is_open()) {
        trace_err << "Error on parameter file : " << FileName << " not found program exit ...";
        Modified = 0;
        if (notes) *notes = found;
        return 0;
    }
    Cursor cursor(JoinedText(in));
    in.close();

    int count = 0;
    int maxKeys = kMaxKeys;
    std::string key;
    while (count < maxKeys && cursor.NextKey(key)) {
        std::string upper = Upper(key);
        for (const Keyword& keyword : Keywords()) {
            const size_t at = upper.find(keyword.word);
            if (at != std::string::npos) {
                // The keyword as the file spells it, without the text that an
                // unread value or an unknown entry left in front of it.
                const std::string spelled = key.substr(at, keyword.word.size());
                ReadValue(cursor, keyword, spelled, *this, found.doubtfulNumbers);
                ++found.parametersFound;
                if (keyword.optIn) ++maxKeys;
                break;
            }
        }
        ++count;
    }
    ++count;
    if (count >= maxKeys) trace_err << "too many or invalid parameters\n";
    for (const std::string& line : found.doubtfulNumbers)
        trace_err << "Warning on parameter file : " << FileName << " : " << line << "\n";
    if (found.parametersFound == 0)
        trace_err << "Error on parameter file : " << FileName << " holds no parameter\n";
    if (notes) *notes = std::move(found);
    Modified = 0;
    return 1;
}

void ParamSet::Save(const char* filename) {
    FileName = filename ? filename : "";
    trace_out << "save" << FileName << "\n";

    std::ostringstream text;
    text << "ImageDir         = \"" << ImageDir << "\"\n"
         << "WorkDir          = \"" << WorkDir << "\"\n"
         << "GenericFileName  = \"" << GenericFileName << "\"\n"
         << "ListFileName     = \"" << ListFileName << "\"\n"
         << "SmoothWin        = " << SmoothWin << "\n"
         << "PlateauCutOff    = " << PlateauCutOff << "\n"
         << "SeasonBeginMin   = " << SeasonBeginMin << "\n"
         << "SeasonEndMax     = " << SeasonEndMax << "\n"
         << "GrowthTimeMin    = " << GrowthTimeMin << "\n"
         << "GrowthTimeMax    = " << GrowthTimeMax << "\n"
         << "ThresholdBegin   = " << RealText(ThresholdBegin) << "\n"
         << "ThresholdEnd     = " << RealText(ThresholdEnd) << "\n"
         << "HumpampMin       = " << RealText(HumpampMin) << "\n"
         << "SampleRate       = " << SampleRate << "\n"
         << "DayOfImage       = " << DayOfImage << "\n"
         << "FirstDaysForLower= " << FirstDaysForLower << "\n"
         << "InitialDate      = " << FormatParamDate(InitialDate) << "\n";
    // The result flags, their keys padded to 20 columns; an opt-in flag only
    // when set, so that a file that asks for none of them reads as before.
    auto flagLine = [&text](std::string key, int32_t value) {
        if (key.size() < kFlagKeyWidth) key.resize(kFlagKeyWidth, ' ');
        text << key << "= " << value << "\n";
    };
    for (const orvi::SeasonQuantity& quantity : orvi::kSeasonQuantityTable)
        if (!quantity.optIn || this->*quantity.flag != 0) flagLine(quantity.paramKey, this->*quantity.flag);
    for (const orvi::OptInSwitch& opt_in : orvi::kOptInSwitches)
        if (this->*opt_in.flag != 0) flagLine(opt_in.paramKey, this->*opt_in.flag);
    if (MaxMissing >= 0) text << "MaxNoDataDates   = " << MaxMissingText(*this) << "\n";
    if (SeasonYearStartMonth > 0) text << "SeasonYearStart  = " << SeasonYearStartText(*this) << "\n";
    if (SeasonYearMargin >= 0) text << "SeasonYearMargin = " << SeasonYearMargin << "\n";
    if (ResultFormat != kResultFormatDefault) text << "ResultFormat     = " << ResultFormatText(*this) << "\n";
    const std::string content = text.str();

    // Written under a temporary name and renamed when complete, so a failed
    // write never truncates the file that was there.
    ReplacingFile out(FileName);
    const bool written = out.Open() && out.Write(content.data(), content.size()) && out.Commit();
    if (written) {
        Modified = 0;
        return;
    }
    trace_err << "Error on parameter file : " << FileName << " cannot be written\n";
    Modified = 1;
}

bool operator==(const ParamSet& a, const ParamSet& b) {
    return a.ImageDir == b.ImageDir && a.WorkDir == b.WorkDir &&
           a.GenericFileName == b.GenericFileName && a.ListFileName == b.ListFileName &&
           a.MissingValue == b.MissingValue && a.SmoothWin == b.SmoothWin &&
           a.PlateauCutOff == b.PlateauCutOff && a.SeasonBeginMin == b.SeasonBeginMin &&
           a.SeasonEndMax == b.SeasonEndMax && a.GrowthTimeMin == b.GrowthTimeMin &&
           a.GrowthTimeMax == b.GrowthTimeMax && a.ThresholdBegin == b.ThresholdBegin &&
           a.ThresholdEnd == b.ThresholdEnd && a.HumpampMin == b.HumpampMin &&
           a.SampleRate == b.SampleRate && a.DayOfImage == b.DayOfImage &&
           a.FirstDaysForLower == b.FirstDaysForLower && a.InitialDate == b.InitialDate &&
           a.MaxMissing == b.MaxMissing && a.MaxMissingIsPercent == b.MaxMissingIsPercent &&
           a.SeasonYearStartMonth == b.SeasonYearStartMonth && a.SeasonYearStartDay == b.SeasonYearStartDay &&
           a.SeasonYearMargin == b.SeasonYearMargin && a.ResultFormat == b.ResultFormat &&
           a.Debug == b.Debug && a.Version == b.Version && a.Modified == b.Modified &&
           a.FileName == b.FileName &&
           std::all_of(std::begin(orvi::kSeasonQuantityTable), std::end(orvi::kSeasonQuantityTable),
                       [&](const orvi::SeasonQuantity& quantity) {
                           return a.*quantity.flag == b.*quantity.flag;
                       }) &&
           std::all_of(std::begin(orvi::kOptInSwitches), std::end(orvi::kOptInSwitches),
                       [&](const orvi::OptInSwitch& opt_in) { return a.*opt_in.flag == b.*opt_in.flag; });
}

CalendarDate ParseParamDate(const std::string& text) {
    using namespace std::chrono;
    const year_month_day invalid{};
    int numbers[3] = {0, 0, 0};
    size_t lengths[3] = {0, 0, 0};
    size_t p = 0;
    for (int n = 0; n < 3; ++n) {
        if (n > 0) {
            if (p >= text.size() || text[p] != '/') return invalid;
            ++p;
        }
        size_t start = p;
        while (p < text.size() && IsDigit(text[p]) && p - start < 6) {
            numbers[n] = numbers[n] * 10 + (text[p] - '0');
            ++p;
        }
        lengths[n] = p - start;
        if (lengths[n] == 0) return invalid;
    }
    if (p != text.size()) return invalid;
    int y, m, d;
    if (lengths[0] == 4) {
        y = numbers[0], m = numbers[1], d = numbers[2];
    } else {
        m = numbers[0], d = numbers[1], y = numbers[2];
        if (lengths[2] <= 2) y += y < 30 ? 2000 : 1900;
    }
    // A calendar year holds at most 32767; a larger number would wrap round
    // to another year.
    if (y > static_cast<int>(year::max())) return invalid;
    year_month_day date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    return date.ok() ? date : invalid;
}

std::string FormatParamDate(const CalendarDate& date) {
    if (!date.ok()) return "invalid";
    int y = static_cast<int>(date.year());
    std::string text = std::to_string(static_cast<unsigned>(date.month())) + "/" +
                       std::to_string(static_cast<unsigned>(date.day())) + "/";
    if (y >= 1930 && y <= 2029) {
        int yy = y % 100;
        text += static_cast<char>('0' + yy / 10);
        text += static_cast<char>('0' + yy % 10);
    } else {
        // At least four digits: a year written with one or two digits would
        // read back as 2000..2029 or 1930..1999.
        std::string digits = std::to_string(y);
        if (y >= 0 && digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
        text += digits;
    }
    return text;
}

int MaxMissingDates(const ParamSet& params, int dates) {
    if (params.MaxMissing < 0) return kDefaultMaxMissing;
    if (!params.MaxMissingIsPercent) return params.MaxMissing;
    return static_cast<int>(static_cast<long long>(params.MaxMissing) * std::max(0, dates) / 100);
}

std::string MaxMissingText(const ParamSet& params) {
    if (params.MaxMissing < 0) return std::string();
    return std::to_string(params.MaxMissing) + (params.MaxMissingIsPercent ? "%" : "");
}

bool ParseMaxMissing(const std::string& text, ParamSet& params) {
    std::string digits = text;
    const bool percent = !digits.empty() && digits.back() == '%';
    if (percent) digits.pop_back();
    if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), IsDigit)) return false;
    const int value = std::stoi(digits);
    if (percent && value > 100) return false;
    params.MaxMissing = value;
    params.MaxMissingIsPercent = percent ? 1 : 0;
    return true;
}

namespace {

constexpr struct {
    int32_t value;
    const char* name;
} kResultFormatNames[] = {
    {kResultFormatIda, "IDA"},
    {kResultFormatGTiff, "GTiff"},
    {kResultFormatCog, "COG"},
    {kResultFormatNetCdf, "NetCDF"},
};

}  // namespace

std::string ResultFormatText(const ParamSet& params) {
    for (const auto& format : kResultFormatNames)
        if (format.value == params.ResultFormat) return format.name;
    return std::string();
}

bool ParseResultFormat(const std::string& text, ParamSet& params) {
    for (const auto& format : kResultFormatNames) {
        const std::string name = format.name;
        if (text.size() == name.size() &&
            std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
            })) {
            params.ResultFormat = format.value;
            return true;
        }
    }
    return false;
}

std::string SeasonYearStartText(const ParamSet& params) {
    if (params.SeasonYearStartMonth <= 0) return std::string();
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d", static_cast<int>(params.SeasonYearStartMonth),
                  static_cast<int>(params.SeasonYearStartDay));
    return text;
}

bool ParseSeasonYearStart(const std::string& text, ParamSet& params) {
    if (text.size() != 5 || text[2] != '-' || !IsDigit(text[0]) || !IsDigit(text[1]) || !IsDigit(text[3]) ||
        !IsDigit(text[4]))
        return false;
    const int month = (text[0] - '0') * 10 + (text[1] - '0');
    const int day = (text[3] - '0') * 10 + (text[4] - '0');
    // 29 February exists: a leap year is asked.
    if (!std::chrono::year_month_day{std::chrono::year{2000}, std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}}
             .ok())
        return false;
    params.SeasonYearStartMonth = month;
    params.SeasonYearStartDay = day;
    return true;
}
