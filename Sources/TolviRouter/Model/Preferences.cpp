#include "Preferences.h"

#include <QByteArray>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QVariant>

namespace router {

namespace {

constexpr const char* routerPatchKey = "routerPatch";
constexpr const char* recordingFolderKey = "recordingFolder";
constexpr const char* sampleFormatKey = "sampleFormat";
constexpr const char* sawWelcomeGuideKey = "sawWelcomeGuide";
constexpr const char* toldAboutMenuBarKey = "toldAboutMenuBar";

std::filesystem::path userFile() {
    // The file QSettings picks for the user's scope, in the user's configuration folder.
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("TOLVI"),
                             QStringLiteral("TOLVI Router"));
    return std::filesystem::path(settings.fileName().toStdString());
}

QString qtPath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// A settings object per call: each sees the file as it is on the disk now, and its status tells about
// this call's write alone (a QSettings object keeps the first error it ever met).
QSettings open(const std::filesystem::path& file) {
    return QSettings(qtPath(file), QSettings::IniFormat);
}

} // namespace

Preferences::Preferences()
    : file_(userFile()) {}

Preferences::Preferences(std::filesystem::path file)
    : file_(std::move(file)) {}

Preferences::~Preferences() = default;

std::optional<std::string> Preferences::routerPatch() const {
    const QVariant value = open(file_).value(routerPatchKey);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray().toStdString();
}

bool Preferences::setRouterPatch(const std::string& bytes) {
    return store(routerPatchKey, QByteArray::fromStdString(bytes));
}

std::optional<std::string> Preferences::recordingFolder() const {
    return text(recordingFolderKey);
}

void Preferences::setRecordingFolder(const std::string& path) {
    store(recordingFolderKey, QString::fromStdString(path));
}

std::optional<std::string> Preferences::sampleFormat() const {
    return text(sampleFormatKey);
}

void Preferences::setSampleFormat(const std::string& format) {
    store(sampleFormatKey, QString::fromStdString(format));
}

bool Preferences::sawWelcomeGuide() const {
    return flag(sawWelcomeGuideKey);
}

void Preferences::setSawWelcomeGuide(bool saw) {
    store(sawWelcomeGuideKey, saw);
}

bool Preferences::toldAboutMenuBar() const {
    return flag(toldAboutMenuBarKey);
}

void Preferences::setToldAboutMenuBar(bool told) {
    store(toldAboutMenuBarKey, told);
}

std::filesystem::path Preferences::musicFolder() {
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty())
        return std::filesystem::path(music.toStdString());
    return std::filesystem::path(QDir::homePath().toStdString()) / "Music";
}

std::optional<std::string> Preferences::text(const char* key) const {
    const QVariant value = open(file_).value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString().toStdString();
}

bool Preferences::flag(const char* key) const {
    // Stored flags read back as the text "true" or "false" from the file.
    return open(file_).value(key, false).toBool();
}

template <typename Value>
bool Preferences::store(const char* key, const Value& value) {
    QSettings settings = open(file_);
    settings.setValue(key, value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace router
