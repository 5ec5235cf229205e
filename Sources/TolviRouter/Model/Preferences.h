// The user's preferences: the one place that knows where they are kept and under which keys. They live
// in a file in the user's configuration folder ($XDG_CONFIG_HOME/TOLVI/TOLVI Router.json), under plain
// keys: "routerPatch" (the saved patch, stored as bytes), "recordingFolder", "sampleFormat",
// "sawWelcomeGuide", "toldAboutMenuBar", and the main window's frame.
//
// As with the platform's preference store, a value is stored in memory at once and the file follows on
// a writer thread (PreferenceStore): a save never waits for the disk. Every Preferences of one file in
// the process shares the same values. The file is replaced whole by each write, so a crash leaves the
// values of the last write or of the one before; quitting writes everything out (flush()), and so does
// the last Preferences of a file when it goes. A write that fails (a full disk, a folder that cannot be
// written, something at the path that is not a regular file) leaves the previous file as it was, and is
// reported to the write observer.
//
// Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace router {

class PreferenceStore;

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
    // Stores the patch's bytes; the file follows.
    virtual void setRouterPatch(const std::string& bytes);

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

    // Waits until the file holds everything stored so far; false when it could not be written.
    bool flush();
    // Why the last write of the file failed, in the system's words ("No space left on device"); none
    // when it reached the disk.
    std::optional<std::string> writeFailure() const;
    // Called on the main thread whenever a write of the file failed, and when one succeeded again after
    // a failure (`written` says which). One observer; a new one replaces it.
    void setWriteObserver(std::function<void(bool written)> observer);
    // Removes the file and everything of it beside it (its lock, temporaries that writers left), and
    // the folder when nothing else is in it. What is stored later stays in memory: nothing writes the
    // file back.
    void remove();

    // Where the user's own preferences are kept.
    static std::filesystem::path userFile();

    // The user's Music folder: the desktop's music location, else Music in the home folder.
    static std::filesystem::path musicFolder();

private:
    std::filesystem::path file_;
    std::shared_ptr<PreferenceStore> store_;
    std::shared_ptr<std::function<void(bool)>> observer_;
};

} // namespace router
