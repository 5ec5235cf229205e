// The values of one preferences file, kept in memory and written out later, as the platform's
// preference store does: a value is stored at once and read back at once, and the file follows on a
// writer thread of the store's own. Writes are coalesced: while one is under way, any number of new
// values wait for the next, which writes them all, so the file is at most one write behind. Each write
// replaces the file whole (PreferenceFile), so a crash at any moment leaves the file of one write or
// of the one before. No Qt.
//
// One store per file and process: every user of the same file gets the same store and sees the others'
// values. The store lives as long as a user holds it; when the last one lets go it writes what is not
// yet written and ends its writer, so a later user reads the file afresh.
//
// Threads: the store may be used from any thread (the program uses it from the main thread only). Its
// values and the writer's state are guarded by `mutex_`; the file is written only by the writer thread,
// without the mutex, from a copy of the values.
#pragma once

#include "PreferenceFile.h"

#include <nlohmann/json_fwd.hpp>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace router {

class PreferenceStore {
public:
    // Told whether a write of the file reached the disk; called on the main queue after every write
    // that failed, and after the first one that succeeded after a failure.
    using WriteObserver = std::function<void(bool written)>;

    // The store of `file`, made (and the file read) when no user holds one.
    static std::shared_ptr<PreferenceStore> of(const std::filesystem::path& file);

    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    const std::filesystem::path& file() const { return file_.path(); }

    // Values by kind; none when nothing of that kind is stored under the key.
    std::optional<std::string> bytes(const std::string& key) const;
    std::optional<std::string> text(const std::string& key) const;
    std::optional<bool> flag(const std::string& key) const;
    // Store a value at once; the file follows.
    void setBytes(const std::string& key, const std::string& bytes);
    void setText(const std::string& key, const std::string& text);
    void setFlag(const std::string& key, bool flag);

    // Waits until the file holds every value stored so far (a failed last write is tried once more);
    // false when it could not be written.
    bool flush();
    // Why the last write failed, in the system's words; none when it reached the disk.
    std::optional<std::string> writeFailure() const;

    // Removes the file with its lock and temporaries (PreferenceFile::remove), after a write under way
    // has ended. Values stored later are kept in memory only: nothing writes the file back.
    void removeFile();

    // Adds an observer for as long as it lives.
    void observeWrites(const std::shared_ptr<WriteObserver>& observer);

private:
    explicit PreferenceStore(const std::filesystem::path& file);
    ~PreferenceStore();
    friend struct std::default_delete<PreferenceStore>; // the registry owns the stores
    // The last user let go (the registry calls it): the file is brought up to date and the writer ends.
    void finish();

    void set(const std::string& key, nlohmann::json value);
    const nlohmann::json* find(const std::string& key) const; // with mutex_ held
    void run();                                               // the writer thread
    void report(bool written); // to the observers, on the main queue; with mutex_ held

    const PreferenceFile file_;

    mutable std::mutex mutex_;
    std::unique_ptr<nlohmann::json> values_; // guarded by mutex_
    // Every change counts one up; the writer writes up to the latest and notes how far it got.
    uint64_t changed_ = 0;    // guarded by mutex_
    uint64_t written_ = 0;    // guarded by mutex_
    bool lastWritten_ = true; // the last write reached the disk; guarded by mutex_
    std::string failure_;     // why it did not; guarded by mutex_
    bool writing_ = false;    // guarded by mutex_
    bool removed_ = false;    // guarded by mutex_
    bool stopping_ = false;   // guarded by mutex_
    std::vector<std::weak_ptr<WriteObserver>> observers_; // guarded by mutex_
    std::condition_variable wake_;                        // the writer: something to write, or stop
    std::condition_variable done_;                        // flushes: a write ended
    std::thread writer_;                                  // started by the first change

    friend struct StoreRegistry;
};

} // namespace router
