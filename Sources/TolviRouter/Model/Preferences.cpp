/*
 * Maps each setting to a fixed key in its file's shared PreferenceStore and forwards reads,
 * writes, flushing, failure reports and removal to it. Construction picks the file (by default in
 * the user's configuration folder) and takes the store that every Preferences of that file shares.
 * Getters give none, or false for flags, when a key is missing or holds another kind; setters
 * change memory at once, and the store's writer thread writes the file.
 */
#include "Preferences.h"

#include "PreferenceStore.h"

#include <QDir>
#include <QStandardPaths>
#include <QString>

namespace router {

namespace {

constexpr const char* routerPatchKey = "routerPatch";
constexpr const char* recordingFolderKey = "recordingFolder";
constexpr const char* sampleFormatKey = "sampleFormat";
constexpr const char* sawWelcomeGuideKey = "sawWelcomeGuide";
constexpr const char* toldAboutMenuBarKey = "toldAboutMenuBar";
// The trailing space separates prefix and name: autosave name "Main" gives the key "Window Frame
// Main".
constexpr const char* windowFramePrefix = "Window Frame ";

} // namespace

std::filesystem::path Preferences::userFile() {
    // The user's configuration folder: $XDG_CONFIG_HOME, else .config in the home folder.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // A configuration folder of "/home/u/.config" gives "/home/u/.config/TOLVI/TOLVI Router.json".
    return std::filesystem::path(config.toStdString()) / "TOLVI" / "TOLVI Router.json";
}

Preferences::Preferences()
    : Preferences(userFile()) {}

// file_ is declared before store_, so it is already set when the store is looked up from it.
Preferences::Preferences(std::filesystem::path file)
    : file_(std::move(file))
    , store_(PreferenceStore::of(file_)) {}

Preferences::~Preferences() = default;

std::optional<std::string> Preferences::routerPatch() const {
    return store_->bytes(routerPatchKey);
}

void Preferences::setRouterPatch(const std::string& bytes) {
    store_->setBytes(routerPatchKey, bytes);
}

std::optional<std::string> Preferences::recordingFolder() const {
    return store_->text(recordingFolderKey);
}

void Preferences::setRecordingFolder(const std::string& path) {
    store_->setText(recordingFolderKey, path);
}

std::optional<std::string> Preferences::sampleFormat() const {
    return store_->text(sampleFormatKey);
}

void Preferences::setSampleFormat(const std::string& format) {
    store_->setText(sampleFormatKey, format);
}

// A value of another kind under the key, such as a text, also reads as false.
bool Preferences::sawWelcomeGuide() const {
    return store_->flag(sawWelcomeGuideKey).value_or(false);
}

void Preferences::setSawWelcomeGuide(bool saw) {
    store_->setFlag(sawWelcomeGuideKey, saw);
}

bool Preferences::toldAboutMenuBar() const {
    return store_->flag(toldAboutMenuBarKey).value_or(false);
}

void Preferences::setToldAboutMenuBar(bool told) {
    store_->setFlag(toldAboutMenuBarKey, told);
}

std::optional<std::string> Preferences::windowFrame(const std::string& autosaveName) const {
    return store_->bytes(windowFramePrefix + autosaveName);
}

void Preferences::setWindowFrame(const std::string& autosaveName, const std::string& frame) {
    store_->setBytes(windowFramePrefix + autosaveName, frame);
}

bool Preferences::flush() {
    return store_->flush();
}

std::optional<std::string> Preferences::writeFailure() const {
    return store_->writeFailure();
}

void Preferences::setWriteObserver(std::function<void(bool written)> observer) {
    // The store holds it weakly: it lives as long as this object, and no longer.
    observer_ = std::make_shared<std::function<void(bool)>>(std::move(observer));
    store_->observeWrites(observer_);
}

void Preferences::remove() {
    store_->removeFile();
}

std::filesystem::path Preferences::musicFolder() {
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty())
        return std::filesystem::path(music.toStdString());
    return std::filesystem::path(QDir::homePath().toStdString()) / "Music";
}

} // namespace router
