#include "Preferences.h"

#include <QByteArray>
#include <QDir>
#include <QFileDevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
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
constexpr const char* windowFramePrefix = "Window Frame ";

// Bytes are kept as {"data": "<base64>"}, so that they read back as bytes and never as text.
constexpr const char* dataKey = "data";

bool readFile(QIODevice& device, QSettings::SettingsMap& map) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(device.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        if (value.isObject() && value.toObject().value(dataKey).isString())
            map.insert(it.key(),
                       QByteArray::fromBase64(value.toObject().value(dataKey).toString().toLatin1()));
        else
            map.insert(it.key(), value.toVariant());
    }
    return true;
}

bool writeFile(QIODevice& device, const QSettings::SettingsMap& map) {
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().typeId() == QMetaType::QByteArray)
            object.insert(it.key(),
                          QJsonObject{{dataKey, QString::fromLatin1(it.value().toByteArray().toBase64())}});
        else
            object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    }
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // Every byte must reach the file before QSettings renames it over the old one: a short write (a full
    // disk) or a failed flush makes it keep the old file.
    auto* file = qobject_cast<QFileDevice*>(&device);
    return device.write(text) == text.size() && (!file || file->flush());
}

QSettings::Format format() {
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("json"), readFile, writeFile);
    return registered;
}

std::filesystem::path userFile() {
    // The file QSettings picks for the user's scope, in the user's configuration folder.
    const QSettings settings(format(), QSettings::UserScope, QStringLiteral("TOLVI"),
                             QStringLiteral("TOLVI Router"));
    return std::filesystem::path(settings.fileName().toStdString());
}

// A settings object per call: each sees the file as it is on the disk now, and its status tells about
// this call's write alone (a QSettings object keeps the first error it ever met).
QSettings open(const std::filesystem::path& file) {
    return QSettings(QString::fromStdString(file.string()), format());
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

std::optional<std::string> Preferences::windowFrame(const std::string& autosaveName) const {
    const QVariant value = open(file_).value(QString::fromStdString(windowFramePrefix + autosaveName));
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray().toStdString();
}

void Preferences::setWindowFrame(const std::string& autosaveName, const std::string& frame) {
    store((windowFramePrefix + autosaveName).c_str(), QByteArray::fromStdString(frame));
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
    const QVariant value = open(file_).value(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

template <typename Value>
bool Preferences::store(const char* key, const Value& value) {
    QSettings settings = open(file_);
    settings.setValue(key, value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace router
