/*
 * Keeps settings as "key=value" lines under "[section]" headers in a text file, with values
 * escaped in the manner of QSettings. Reads and writes both find the path, load the whole file as
 * lines and look the entry up in its section; a write then changes or adds one line and replaces
 * the file. The store holds no values between calls, so edits made by another program are seen at
 * the next read. Escaping and unescaping mirror each other, so a change to one needs the matching
 * change to the other.
 */
#include "platform/Settings.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace orvi::platform {

namespace {

std::unique_ptr<SettingsStore>& InstalledStore() {
    // A function-local static is built at first use, so code that runs during static
    // initialisation can already install or ask for a store.
    static std::unique_ptr<SettingsStore> store;
    return store;
}

// Writes a code point as one to four UTF-8 bytes: 0xE9 takes two, 0xC0 | 3 = 0xC3 and 0x80 | 0x29
// = 0xA9.
void AppendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ((code >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string Trim(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    // A missing file gives no lines, which Write takes as an empty file to fill. Dropping the '\r'
    // below makes both line-ending styles read alike; Write puts back a plain '\n'.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Leaves name untouched for other lines, which lets callers keep the current section in it while
// they walk through the entries.
bool IsSectionLine(const std::string& line, std::string* name) {
    std::string trimmed = Trim(line);
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return false;
    if (name) *name = trimmed.substr(1, trimmed.size() - 2);
    return true;
}

// The key of an entry line "key=value", or false for other lines.
bool EntryKey(const std::string& line, std::string& key, std::string* raw) {
    auto equal = line.find('=');
    if (equal == std::string::npos) return false;
    key = Trim(line.substr(0, equal));
    if (raw) *raw = Trim(line.substr(equal + 1));
    return !key.empty() && key[0] != ';' && key[0] != '#';
}

}  // namespace

std::string ConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask; without HOME
    // either, the folder is "/.config".
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config";
}

std::string SettingsFilePath(const std::string& company, const std::string& application) {
    std::string folder = ConfigFolder();
    if (!company.empty()) folder += "/" + company;
    return folder + "/" + application + ".conf";
}

std::string EscapeSettingsValue(const std::string& value) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    bool needs_quotes = false;
    // A hex escape takes every hex digit behind it, so a hex digit that follows
    // one is written as an escape of its own, as QSettings does.
    bool escape_next_if_hex = false;
    if (!value.empty() && value[0] == '@') out += '@';  // QSettings marks its own types with @
    for (char c : value) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == ';' || c == ',' || c == '=') needs_quotes = true;
        // Byte 1 followed by "ab" is written \x1\x61\x62: the flag stays set through a run of hex
        // digits, since each new escape would swallow the next digit too. A 'g' would end the run.
        if (escape_next_if_hex && IsHexDigit(c)) {
            out += "\\x";
            out += digits[u >> 4];
            out += digits[u & 15];
            continue;
        }
        escape_next_if_hex = false;
        switch (c) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (u <= 0x1F) {
                out += "\\x";
                if (u >= 16) out += digits[u >> 4];
                out += digits[u & 15];
                escape_next_if_hex = true;
            } else {
                out += c;
            }
        }
    }
    // Unescaping cuts at a bare ';' and EntryKey trims outer spaces, so such values go in quotes:
    // a;b becomes "a;b". Outer tabs need none, being written as \t already.
    if (needs_quotes || (!out.empty() && (out.front() == ' ' || out.back() == ' ')))
        out = "\"" + out + "\"";
    return out;
}

std::string UnescapeSettingsValue(const std::string& raw) {
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            break;  // the rest of the line is a comment
        } else if (c == '\\' && i + 1 < raw.size()) {
            char e = raw[++i];
            switch (e) {
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'v': out += '\v'; break;
            case 'x': {
                unsigned long code = 0;
                while (i + 1 < raw.size() && IsHexDigit(raw[i + 1])) {
                    char d = raw[++i];
                    code = code * 16 + static_cast<unsigned long>(
                        d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
                }
                AppendUtf8(out, code);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    unsigned long code = static_cast<unsigned long>(e - '0');
                    // Octal digits are taken as long as they last: \101 gives 1, 8, then 65, the
                    // letter A.
                    while (i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7')
                        code = code * 8 + static_cast<unsigned long>(raw[++i] - '0');
                    AppendUtf8(out, code);
                } else {
                    out += e;  // \" \\ \' \? and unknown escapes give the character
                }
            }
        } else {
            out += c;
        }
    }
    // Undoes the '@' that EscapeSettingsValue puts before a leading '@'; a single one is left
    // alone.
    if (out.size() >= 2 && out[0] == '@' && out[1] == '@') out.erase(0, 1);
    return out;
}

FileSettingsStore::FileSettingsStore(std::string path) : path_(std::move(path)), located_(true) {}

FileSettingsStore::FileSettingsStore(std::string company, std::string application)
    : company_(std::move(company)), application_(std::move(application)) {}

// Without a fixed path the name is worked out at each call, so a change of XDG_CONFIG_HOME or HOME
// takes effect at the next read or write.
std::string FileSettingsStore::Path() const {
    return located_ ? path_ : SettingsFilePath(company_, application_);
}

bool FileSettingsStore::Read(const std::string& section, const std::string& entry,
                             std::string& raw) const {
    std::string current;
    for (const std::string& line : ReadLines(Path())) {
        std::string key;
        if (IsSectionLine(line, &current)) continue;
        // Each entry line of the section overwrites raw, so raw holds the wanted value only when
        // the result is true. The first matching line wins.
        if (current == section && EntryKey(line, key, &raw) && key == entry) return true;
    }
    return false;
}

bool FileSettingsStore::Write(const std::string& section, const std::string& entry,
                              const std::string& raw) {
    const std::string path = Path();
    std::vector<std::string> lines = ReadLines(path);
    std::string current;
    std::ptrdiff_t section_end = -1;  // index behind the section's last entry
    bool replaced = false;
    for (std::size_t i = 0; i < lines.size() && !replaced; ++i) {
        std::string key;
        if (IsSectionLine(lines[i], &current)) {
            if (current == section) section_end = static_cast<std::ptrdiff_t>(i) + 1;
            continue;
        }
        if (current != section) continue;
        if (EntryKey(lines[i], key, nullptr)) {
            if (key == entry) {
                lines[i] = entry + "=" + raw;
                replaced = true;
            }
            section_end = static_cast<std::ptrdiff_t>(i) + 1;
        }
    }
    if (!replaced) {
        if (section_end < 0) {
            if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
            lines.push_back("[" + section + "]");
            lines.push_back(entry + "=" + raw);
        } else {
            // With the lines "[A]", "x=1", "" and "[B]", section_end is 2 for section A, so the
            // new entry lands behind "x=1" and before the blank line.
            lines.insert(lines.begin() + section_end, entry + "=" + raw);
        }
    }
    std::error_code error;
    fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), error);
    // The new content goes to a second file in the same folder, so that the rename puts it in
    // place in one step and a reader meets either the old or the new settings. The inner block
    // closes the stream before the rename.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        for (const std::string& line : lines) out << line << '\n';
        out.flush();
        if (!out) return false;
    }
    fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

std::string FileSettingsStore::ReadString(const std::string& section, const std::string& entry,
                                          const std::string& fallback) {
    std::string raw;
    return Read(section, entry, raw) ? UnescapeSettingsValue(raw) : fallback;
}

int FileSettingsStore::ReadInt(const std::string& section, const std::string& entry,
                               int fallback) {
    std::string raw;
    if (!Read(section, entry, raw)) return fallback;
    std::string text = Trim(UnescapeSettingsValue(raw));
    int value = 0;
    const char* begin = text.data();
    // from_chars accepts a leading '-' but not a '+', so the plus is skipped by hand.
    if (!text.empty() && text[0] == '+') ++begin;
    auto result = std::from_chars(begin, text.data() + text.size(), value);
    // The whole text must be a number: "12px" stops before the end and a number too large for int
    // reports an error, and both give the fallback.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return fallback;
    return value;
}

bool FileSettingsStore::WriteString(const std::string& section, const std::string& entry,
                                    const std::string& value) {
    return Write(section, entry, EscapeSettingsValue(value));
}

bool FileSettingsStore::WriteInt(const std::string& section, const std::string& entry,
                                 int value) {
    return Write(section, entry, std::to_string(value));
}

// Destroys the store installed before, so a reference kept from CurrentSettings must not be used
// after this.
void InstallSettings(std::unique_ptr<SettingsStore> store) { InstalledStore() = std::move(store); }

void InstallCompanySettings() {
    InstallSettings(std::make_unique<FileSettingsStore>(kSettingsCompany, kSettingsApplication));
}

SettingsStore& CurrentSettings() {
    std::unique_ptr<SettingsStore>& store = InstalledStore();
    // Without an installed store, the first call makes one that stays installed. The empty company
    // adds no subfolder, so the file is Orvi.conf directly in ConfigFolder().
    if (!store) store = std::make_unique<FileSettingsStore>("", "Orvi");
    return *store;
}

}  // namespace orvi::platform
