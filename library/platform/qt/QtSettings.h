// The settings store through QSettings (Qt Core only). It reads and writes the
// same file as FileSettingsStore for the same company and application, so the
// desktop program and the command line share their values.
#pragma once

#include "platform/Settings.h"

#include <QSettings>
#include <memory>

namespace orvi::platform::qt {

class QtSettingsStore : public SettingsStore {
public:
    // The file SettingsFilePath(company, application), located again at each
    // use (so it follows a change of the configuration folder).
    QtSettingsStore(const std::string& company, const std::string& application);
    explicit QtSettingsStore(const std::string& path);

    std::string ReadString(const std::string& section, const std::string& entry,
                           const std::string& fallback) override;
    int ReadInt(const std::string& section, const std::string& entry, int fallback) override;
    bool WriteString(const std::string& section, const std::string& entry,
                     const std::string& value) override;
    bool WriteInt(const std::string& section, const std::string& entry, int value) override;

private:
    bool Sync();
    QSettings& Settings();
    std::string company_;
    std::string application_;
    bool located_ = false;
    std::string path_;
    std::unique_ptr<QSettings> settings_;
};

}  // namespace orvi::platform::qt
