/*
 * Finds the running program's information file and answers string lookups in it. The executable's
 * folder comes from /proc/self/exe. When that folder is Contents/MacOS, the bundle root lies two
 * levels up and the file sits in Contents; otherwise both are that folder. A path set through
 * setMainBundleInfoPath replaces where the file is read from, but never changes bundlePath. Each
 * lookup reads and parses the file anew.
 */
#include <Foundation/NSBundle.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CoreFoundation.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace fs = std::filesystem;

namespace {

std::mutex infoMutex;
std::string infoPathOverride; // guarded by infoMutex

fs::path executableFolder() {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    // If /proc/self/exe cannot be read, the current working folder is used in its place.
    return error ? fs::current_path(error) : exe.parent_path();
}

// Contents/MacOS/<exe> → the bundle is two folders up and its file is Contents/Info.plist.
bool insideBundle(const fs::path& folder) {
    return folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents";
}

fs::path infoPath() {
    {
        std::lock_guard lock(infoMutex);
        if (!infoPathOverride.empty())
            return infoPathOverride;
    }
    const fs::path folder = executableFolder();
    // For /opt/App/Contents/MacOS this yields /opt/App/Contents/Info.plist; for /opt/tool it
    // yields /opt/tool/Info.plist.
    return insideBundle(folder) ? folder.parent_path() / "Info.plist" : folder / "Info.plist";
}

cf::Ref<CFPropertyListRef> readInfo() {
    std::ifstream in(infoPath(), std::ios::binary);
    if (!in)
        return {};
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    cf::Ref<CFDataRef> data(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                                         static_cast<CFIndex>(bytes.size())));
    if (!data)
        return {};
    // Only an XML property list passes the check below; binary or other forms give no information
    // even when they parse.
    CFPropertyListFormat format{};
    cf::Ref<CFPropertyListRef> info(CFPropertyListCreateWithData(kCFAllocatorDefault, data.get(),
                                                                 kCFPropertyListImmutable, &format, nullptr));
    // A bundle's information file is an XML property list; another form is no information file.
    return format == kCFPropertyListXMLFormat_v1_0 ? std::move(info) : cf::Ref<CFPropertyListRef>{};
}

} // namespace

namespace foundation {

void setMainBundleInfoPath(const std::string& path) {
    std::lock_guard lock(infoMutex);
    infoPathOverride = path;
}

} // namespace foundation

NSBundle& NSBundle::mainBundle() {
    static NSBundle bundle;
    return bundle;
}

std::string NSBundle::bundlePath() const {
    const fs::path folder = executableFolder();
    // For /opt/App/Contents/MacOS/app the bundle path is /opt/App. The information-file override
    // has no effect here.
    return insideBundle(folder) ? folder.parent_path().parent_path().string() : folder.string();
}

std::optional<std::string> NSBundle::bundleIdentifier() const {
    return objectForInfoDictionaryKey("CFBundleIdentifier");
}

std::optional<std::string> NSBundle::objectForInfoDictionaryKey(const std::string& key) const {
    // Read afresh on every call: the file is small and the answer stays right when a test swaps it.
    const cf::Ref<CFPropertyListRef> info = readInfo();
    // A missing, unparsable or non-XML file, or a top level that is not a dictionary, gives no
    // value.
    if (!info || CFGetTypeID(info.get()) != CFDictionaryGetTypeID())
        return std::nullopt;
    const cf::Ref<CFStringRef> name = cf::string(key);
    const void* value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(info.get()), name.get());
    // Only string values count: a number, array or other value under the key reads as absent.
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID())
        return std::nullopt;
    return cf::toString(static_cast<CFStringRef>(value));
}
