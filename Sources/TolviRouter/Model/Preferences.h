// The user's preferences: the one place that knows where and how they are kept. They live in a QSettings
// file in the user's configuration folder ($XDG_CONFIG_HOME/TOLVI/TOLVI Router.json), under plain keys:
// "routerPatch" (the saved patch, stored as bytes), "recordingFolder", "sampleFormat", "sawWelcomeGuide",
// "toldAboutMenuBar", and the main window's frame.
//
// Nothing stored is ever lost to a failed or interrupted write. QSettings writes a new file, flushes it
// to the disk and renames it over the old one, so a crash at any moment leaves either the previous or
// the new preferences. But its own INI writer ignores a short write: on a full disk it renames a
// truncated file over a good one. The file is therefore written in a format of our own (JSON, bytes in
// base64) whose writer checks every byte it writes and flushes before QSettings may commit; a write
// that fails (a full disk, a folder that cannot be written) leaves the previous file as it was.
//
// Main thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace router {

class Preferences {
public:
    // The user's own preferences.
    Preferences();
    // The preferences in this file (tests and tools).
    explicit Preferences(std::filesystem::path file);
    // Virtual so that a test can watch the writes of the patch.
    virtual ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // The stored patch's bytes; none when nothing is stored under "routerPatch" or the value stored
    // there is not bytes.
    std::optional<std::string> routerPatch() const;
    // Stores the patch's bytes and writes the file at once. False when the file could not be written;
    // what is stored on the disk is then the previous patch.
    virtual bool setRouterPatch(const std::string& bytes);

    // Texts; none when nothing is stored (or the value is not a text).
    std::optional<std::string> recordingFolder() const;
    void setRecordingFolder(const std::string& path);
    std::optional<std::string> sampleFormat() const;
    void setSampleFormat(const std::string& format);

    // Flags; false when nothing is stored.
    bool sawWelcomeGuide() const;
    void setSawWelcomeGuide(bool saw);
    bool toldAboutMenuBar() const;
    void setToldAboutMenuBar(bool told);

    // A window's frame as the window saved it, under its autosave name ("Window Frame <name>"); none
    // when none is stored.
    std::optional<std::string> windowFrame(const std::string& autosaveName) const;
    void setWindowFrame(const std::string& autosaveName, const std::string& frame);

    // The user's Music folder: the desktop's music location, else Music in the home folder.
    static std::filesystem::path musicFolder();

private:
    std::optional<std::string> text(const char* key) const;
    bool flag(const char* key) const;
    // Stores the value under `key` and writes the file; false when the write failed.
    template <typename Value>
    bool store(const char* key, const Value& value);

    std::filesystem::path file_;
};

} // namespace router
