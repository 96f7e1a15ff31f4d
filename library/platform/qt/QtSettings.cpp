/*
 * Keeps settings in an INI file through one QSettings object that is opened on first use. Every
 * access goes through Settings(), which picks the file; reads sync first, and writes sync
 * afterwards and report whether that worked.
 */
#include "platform/qt/QtSettings.h"

namespace orvi::platform::qt {

namespace {
// The slash makes QSettings treat the first part as the INI group and the rest as the key within
// it.
QString Key(const std::string& section, const std::string& entry) {
    return QString::fromStdString(section + "/" + entry);
}
}  // namespace

QtSettingsStore::QtSettingsStore(const std::string& company, const std::string& application)
    : company_(company), application_(application) {}

QtSettingsStore::QtSettingsStore(const std::string& path) : located_(true), path_(path) {}

QSettings& QtSettingsStore::Settings() {
    // A store built from a path keeps it; the other kind asks for the path at each call and
    // reopens when it has changed. The reference returned is therefore good only until such a
    // reopening.
    const std::string path = located_ ? path_ : SettingsFilePath(company_, application_);
    if (!settings_ || path != path_) {
        path_ = path;
        settings_ = std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat);
    }
    return *settings_;
}

std::string QtSettingsStore::ReadString(const std::string& section, const std::string& entry,
                                        const std::string& fallback) {
    Settings().sync();  // take in what another program wrote meanwhile
    QVariant value = Settings().value(Key(section, entry));
    return value.isValid() ? value.toString().toStdString() : fallback;
}

int QtSettingsStore::ReadInt(const std::string& section, const std::string& entry,
                             int fallback) {
    Settings().sync();
    QVariant value = Settings().value(Key(section, entry));
    bool ok = false;
    int number = value.toInt(&ok);
    // Missing entries and text that is no integer both give the fallback: "12" reads as 12, "abc"
    // as the fallback.
    return value.isValid() && ok ? number : fallback;
}

bool QtSettingsStore::Sync() {
    Settings().sync();
    return Settings().status() == QSettings::NoError;
}

bool QtSettingsStore::WriteString(const std::string& section, const std::string& entry,
                                  const std::string& value) {
    Settings().setValue(Key(section, entry), QString::fromStdString(value));
    return Sync();
}

bool QtSettingsStore::WriteInt(const std::string& section, const std::string& entry,
                               int value) {
    Settings().setValue(Key(section, entry), value);
    return Sync();
}

}  // namespace orvi::platform::qt
