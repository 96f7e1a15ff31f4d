#include "platform/qt/QtSettings.h"

namespace orvi::platform::qt {

namespace {
QString Key(const std::string& section, const std::string& entry) {
    return QString::fromStdString(section + "/" + entry);
}
}  // namespace

QtSettingsStore::QtSettingsStore(const std::string& company, const std::string& application)
    : QtSettingsStore(SettingsFilePath(company, application)) {}

QtSettingsStore::QtSettingsStore(const std::string& path)
    : settings_(std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat)) {}

std::string QtSettingsStore::ReadString(const std::string& section, const std::string& entry,
                                        const std::string& fallback) {
    settings_->sync();  // take in what another program wrote meanwhile
    QVariant value = settings_->value(Key(section, entry));
    return value.isValid() ? value.toString().toStdString() : fallback;
}

int QtSettingsStore::ReadInt(const std::string& section, const std::string& entry,
                             int fallback) {
    settings_->sync();
    QVariant value = settings_->value(Key(section, entry));
    bool ok = false;
    int number = value.toInt(&ok);
    return value.isValid() && ok ? number : fallback;
}

bool QtSettingsStore::Sync() {
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

bool QtSettingsStore::WriteString(const std::string& section, const std::string& entry,
                                  const std::string& value) {
    settings_->setValue(Key(section, entry), QString::fromStdString(value));
    return Sync();
}

bool QtSettingsStore::WriteInt(const std::string& section, const std::string& entry,
                               int value) {
    settings_->setValue(Key(section, entry), value);
    return Sync();
}

}  // namespace orvi::platform::qt
