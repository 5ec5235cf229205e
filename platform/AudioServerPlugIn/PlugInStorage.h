// The server's storage for one plug-in: a dictionary of property lists kept in one file per bundle
// identifier, <root>/Library/Preferences/Audio/Data/<bundle identifier>.plist.
//
// Every write replaces the file atomically (a new file, flushed, then renamed over the old one), so a
// crash leaves either the old or the new contents. A file that cannot be read back (not a regular
// file, larger than maxFileSize, malformed) reads as empty and is reported once.
// Thread-safe.
#pragma once

#include <CoreFoundation/CFRef.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace pluginhost {

class PlugInStorage {
public:
    // A larger file is not read: no driver's settings come near it.
    static constexpr std::uintmax_t maxFileSize = std::uintmax_t{16} << 20;

    PlugInStorage(const std::filesystem::path& root, const std::string& bundleID);

    static std::filesystem::path folder(const std::filesystem::path& root);
    const std::filesystem::path& path() const { return path_; }

    // The value under the key (the caller owns it), or null when absent.
    cf::Ref<CFPropertyListRef> copy(CFStringRef key) const;
    // False when the value is not a property list or the file could not be written; the stored
    // contents are then unchanged.
    bool write(CFStringRef key, CFPropertyListRef value);
    bool remove(CFStringRef key);

    // For tests: every later write fails until switched off again.
    void setWritesFail(bool fail) { writesFail_.store(fail); }

private:
    cf::Ref<CFMutableDictionaryRef> load() const;
    bool save(CFDictionaryRef contents);

    const std::filesystem::path path_;
    const std::string bundleID_;
    std::atomic<bool> writesFail_{false};
    mutable std::mutex mutex_;
    mutable bool reportedUnreadable_ = false; // guarded by mutex_
};

} // namespace pluginhost
