// The per-user settings store: a few named values in sections ("Settings" /
// "Recent", "left", ...).
//
// The store is a text file in the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config): <company>/<application>.conf, or
// <application>.conf for the per-application store used before the company
// store is opened. Its layout is the one QSettings uses on Linux, so the
// desktop program (which reads and writes it through QSettings, see
// qt/QtSettings.h) and the command line (which has no Qt and uses
// FileSettingsStore) share one file.
#pragma once

#include <memory>
#include <string>

namespace orvi::platform {

// The company key of the library's store and its application name.
inline constexpr const char* kSettingsCompany = "OrviLab";
inline constexpr const char* kSettingsApplication = "Orvi";

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::string ReadString(const std::string& section, const std::string& entry,
                                   const std::string& fallback) = 0;
    virtual int ReadInt(const std::string& section, const std::string& entry, int fallback) = 0;
    // False when the value could not be stored.
    virtual bool WriteString(const std::string& section, const std::string& entry,
                             const std::string& value) = 0;
    virtual bool WriteInt(const std::string& section, const std::string& entry, int value) = 0;
};

// The configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config.
std::string ConfigFolder();
// ConfigFolder()/company/application.conf, or ConfigFolder()/application.conf
// when company is empty. Computed anew at every call.
std::string SettingsFilePath(const std::string& company, const std::string& application);

// The store as a file. Every read opens the file anew and every write rewrites
// it whole (through a temporary file renamed over it), so two programs using
// the same file see each other's values.
class FileSettingsStore : public SettingsStore {
public:
    explicit FileSettingsStore(std::string path);
    // The file of SettingsFilePath(company, application), located at each use.
    FileSettingsStore(std::string company, std::string application);

    std::string ReadString(const std::string& section, const std::string& entry,
                           const std::string& fallback) override;
    int ReadInt(const std::string& section, const std::string& entry, int fallback) override;
    bool WriteString(const std::string& section, const std::string& entry,
                     const std::string& value) override;
    bool WriteInt(const std::string& section, const std::string& entry, int value) override;

    std::string Path() const;

private:
    bool Write(const std::string& section, const std::string& entry, const std::string& raw);
    bool Read(const std::string& section, const std::string& entry, std::string& raw) const;

    std::string path_;
    std::string company_;
    std::string application_;
    bool located_ = false;
};

// The QSettings text form of a string value (quoted when it holds ",", ";",
// "=" or surrounding spaces; backslash escapes) and its reading back.
std::string EscapeSettingsValue(const std::string& value);
std::string UnescapeSettingsValue(const std::string& raw);

// The store the library uses. Until one is installed this is the
// per-application file store FileSettingsStore("", "Orvi").
void InstallSettings(std::unique_ptr<SettingsStore> store);
SettingsStore& CurrentSettings();
// Installs the company store as a file store (programs without Qt; the
// desktop library installs the same file through QSettings).
void InstallCompanySettings();

}  // namespace orvi::platform
