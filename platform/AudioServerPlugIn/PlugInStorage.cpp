/*
 * Keeps one plug-in's keyed property lists in a single XML plist. copy, write and remove each take
 * mutex_ and read the whole file through load(). write and remove then change that dictionary and
 * hand it to save(), which writes a temporary file and renames it over the old one. Nothing is
 * cached, so every call sees the file as it is on disk.
 */
#include <AudioServerPlugIn/PlugInStorage.h>

#include <files/RegularFile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pluginhost {

PlugInStorage::PlugInStorage(const std::filesystem::path& root, const std::string& bundleID)
    : path_(folder(root) / (bundleID + ".plist"))
    , bundleID_(bundleID) {}

std::filesystem::path PlugInStorage::folder(const std::filesystem::path& root) {
    return root / "Library" / "Preferences" / "Audio" / "Data";
}

// The caller must hold mutex_, because reportedUnreadable_ changes here. Each call returns a new
// mutable dictionary that the caller may edit.
cf::Ref<CFMutableDictionaryRef> PlugInStorage::load() const {
    auto empty = [] {
        return cf::Ref<CFMutableDictionaryRef>(CFDictionaryCreateMutable(
            nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    };
    const files::RegularFile::Contents file = files::RegularFile::read(path_, maxFileSize);
    if (file.status == files::RegularFile::Status::missing)
        return empty(); // nothing stored yet
    // A non-empty reason, whether it comes from the reader or from the check below, makes the file
    // read as an empty dictionary.
    std::string why = file.reason;
    cf::Ref<CFPropertyListRef> plist;
    if (file.status == files::RegularFile::Status::read) {
        cf::Ref<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(file.bytes.data()),
                                             static_cast<CFIndex>(file.bytes.size())));
        plist.reset(CFPropertyListCreateWithData(nullptr, data.get(), kCFPropertyListMutableContainers,
                                                 nullptr, nullptr));
        if (!plist || CFGetTypeID(plist.get()) != CFDictionaryGetTypeID())
            why = "it holds no dictionary";
    }
    if (!why.empty()) {
        // Drivers read their storage often; one line until the file is readable again says enough.
        if (!reportedUnreadable_)
            std::fprintf(stderr, "[host] storage of %s is unreadable (%s: %s); it reads as empty\n",
                         bundleID_.c_str(), path_.c_str(), why.c_str());
        reportedUnreadable_ = true;
        return empty();
    }
    // A good read resets the flag, so a file that breaks again is reported again.
    reportedUnreadable_ = false;
    return cf::Ref<CFMutableDictionaryRef>(
        CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(plist.get())));
}

bool PlugInStorage::save(CFDictionaryRef contents) {
    if (writesFail_.load()) {
        std::fprintf(stderr, "[host] storage of %s: write refused (writes are set to fail)\n",
                     bundleID_.c_str());
        return false;
    }
    cf::Ref<CFDataRef> data(
        CFPropertyListCreateData(nullptr, contents, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    if (!data)
        return false;
    std::error_code ec;
    // Errors here are ignored. A missing folder makes mkostemp fail, and that failure is reported
    // below.
    std::filesystem::create_directories(path_.parent_path(), ec);
    // A fresh temporary name per write: two servers on one root never write into each other's file.
    std::string tmp = path_.string() + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "[host] storage of %s: cannot write %s: %s\n", bundleID_.c_str(), tmp.c_str(),
                     std::strerror(errno));
        return false;
    }
    const UInt8* bytes = CFDataGetBytePtr(data.get());
    size_t left = static_cast<size_t>(CFDataGetLength(data.get()));
    bool ok = true;
    // write may take fewer bytes than asked, so the loop moves forward through the data. EINTR
    // retries the call, and a zero or negative return ends the loop as a failure.
    while (left > 0 && ok) {
        const ssize_t n = ::write(fd, bytes, left);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            bytes += n;
            left -= static_cast<size_t>(n);
        }
    }
    // The data is flushed before the rename so the final name never points at unflushed data.
    // close runs even after a failure, and its own failure also counts.
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // On any failure the temporary file is removed and the old file stays as it was.
    if (!ok || std::rename(tmp.c_str(), path_.c_str()) != 0) {
        std::fprintf(stderr, "[host] storage of %s: cannot write %s: %s\n", bundleID_.c_str(), path_.c_str(),
                     std::strerror(errno));
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

cf::Ref<CFPropertyListRef> PlugInStorage::copy(CFStringRef key) const {
    std::lock_guard lock(mutex_);
    cf::Ref<CFMutableDictionaryRef> contents = load();
    // The value belongs to contents, so it is retained before contents is released on return.
    return cf::Ref<CFPropertyListRef>::retain(CFDictionaryGetValue(contents.get(), key));
}

bool PlugInStorage::write(CFStringRef key, CFPropertyListRef value) {
    if (!key || !value || !CFPropertyListIsValid(value, kCFPropertyListXMLFormat_v1_0))
        return false;
    // A deep copy: the stored value must not change when the writer later changes its own.
    cf::Ref<CFPropertyListRef> copy(CFPropertyListCreateDeepCopy(nullptr, value, kCFPropertyListImmutable));
    // load, change and save all happen under one lock, so concurrent writes to different keys from
    // this process do not lose each other. An unreadable file reads as empty, so a write then
    // leaves only this key in it.
    std::lock_guard lock(mutex_);
    cf::Ref<CFMutableDictionaryRef> contents = load();
    CFDictionarySetValue(contents.get(), key, copy.get());
    return save(contents.get());
}

bool PlugInStorage::remove(CFStringRef key) {
    std::lock_guard lock(mutex_);
    cf::Ref<CFMutableDictionaryRef> contents = load();
    // An absent key returns true without writing, so removing from a missing file does not create
    // one.
    if (!CFDictionaryContainsKey(contents.get(), key))
        return true;
    CFDictionaryRemoveValue(contents.get(), key);
    return save(contents.get());
}

} // namespace pluginhost
