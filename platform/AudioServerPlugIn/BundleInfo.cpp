/*
 * Reads a driver bundle's Contents/Info.plist into a BundleInfo and checks the values the host
 * later uses as file names, paths or a symbol name. read() loads the file through a size-capped
 * reader, parses it with Core Foundation and demands an XML dictionary. It then takes the bundle
 * identifier, the executable name and the factory name in that order, returning nullopt with a
 * message at the first check that fails. The helpers in the anonymous namespace fetch typed values
 * from the dictionary, bring UUID text into one form and keep the executable inside the bundle.
 */
#include <AudioServerPlugIn/BundleInfo.h>

#include <AudioServerPlugIn/AudioServerPlugIn.h>
#include <CoreFoundation/CFRef.h>
#include <files/RegularFile.h>

namespace pluginhost {

namespace {

// Bigger information files are refused: no real one comes near.
constexpr std::uintmax_t maxInfoFileSize = 1 << 20;

// Returns nullopt both when the key is absent and when it maps to a value that is not a string, so
// a number stored under a string key reads as missing.
std::optional<std::string> stringValue(CFDictionaryRef dict, const char* key) {
    CFTypeRef v = CFDictionaryGetValue(dict, cf::string(key).get());
    if (!v || CFGetTypeID(v) != CFStringGetTypeID())
        return std::nullopt;
    return cf::toString(static_cast<CFStringRef>(v));
}

// The result is borrowed from dict under the Get rule (no retain), so it stays valid only while
// dict lives; null when the key is absent or the value is not a dictionary.
CFDictionaryRef dictionaryValue(CFDictionaryRef dict, const char* key) {
    CFTypeRef v = CFDictionaryGetValue(dict, cf::string(key).get());
    return v && CFGetTypeID(v) == CFDictionaryGetTypeID() ? static_cast<CFDictionaryRef>(v) : nullptr;
}

// The UUID text in the canonical upper-case form, so that either case in the file matches.
std::optional<std::string> canonicalUUID(CFTypeRef text) {
    if (!text || CFGetTypeID(text) != CFStringGetTypeID())
        return std::nullopt;
    cf::Ref<CFUUIDRef> uuid(CFUUIDCreateFromString(nullptr, static_cast<CFStringRef>(text)));
    // Text that is not a UUID fails to parse and gives nullopt, which never equals the wanted
    // type's string, so such keys are skipped by the callers.
    if (!uuid)
        return std::nullopt;
    cf::Ref<CFStringRef> s(CFUUIDCreateString(nullptr, uuid.get()));
    return cf::toString(s.get());
}

// The factory function registered for the audio server plug-in type, or nullopt.
std::optional<std::string> factoryForServerType(CFDictionaryRef info) {
    // Both dictionaries are required: CFPlugInTypes is read as type UUID to an array of factory
    // UUIDs, and CFPlugInFactories as factory UUID to a function name.
    CFDictionaryRef types = dictionaryValue(info, "CFPlugInTypes");
    CFDictionaryRef factories = dictionaryValue(info, "CFPlugInFactories");
    if (!types || !factories)
        return std::nullopt;
    // The wanted type is printed through the same CFUUIDCreateString as the keys, so the
    // comparison below sees both sides in the same form.
    cf::Ref<CFStringRef> wantedType(CFUUIDCreateString(nullptr, kAudioServerPlugInTypeUUID));
    const CFIndex typeCount = CFDictionaryGetCount(types);
    std::vector<const void*> typeKeys(static_cast<size_t>(typeCount)),
        typeValues(static_cast<size_t>(typeCount));
    // Keys and values come back in matching order, so index t pairs a type with its factory list.
    CFDictionaryGetKeysAndValues(types, typeKeys.data(), typeValues.data());
    for (CFIndex t = 0; t < typeCount; ++t) {
        if (canonicalUUID(typeKeys[static_cast<size_t>(t)]) != cf::toString(wantedType.get()))
            continue;
        CFTypeRef list = typeValues[static_cast<size_t>(t)];
        // A type entry whose value is not an array is skipped rather than failing the whole read.
        if (!list || CFGetTypeID(list) != CFArrayGetTypeID())
            continue;
        for (CFIndex i = 0; i < CFArrayGetCount(static_cast<CFArrayRef>(list)); ++i) {
            const auto factoryID = canonicalUUID(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(list), i));
            const CFIndex count = CFDictionaryGetCount(factories);
            std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
            CFDictionaryGetKeysAndValues(factories, keys.data(), values.data());
            // A factory UUID that does not parse ends this loop at once through the factoryID
            // condition. The first factory whose UUID matches and whose value is a string wins;
            // e.g. types {T: [F1, F2]} with F1 absent from the factories and F2 naming "Make"
            // returns "Make".
            for (CFIndex f = 0; factoryID && f < count; ++f) {
                CFTypeRef name = values[static_cast<size_t>(f)];
                if (canonicalUUID(keys[static_cast<size_t>(f)]) == factoryID && name &&
                    CFGetTypeID(name) == CFStringGetTypeID())
                    return cf::toString(static_cast<CFStringRef>(name));
            }
        }
    }
    // Reached when no type matches or no listed factory has a string name.
    return std::nullopt;
}

// Accepts only a single path component: empty, "." and ".." would name the folder itself or its
// parent, '/' would add components, and an embedded NUL would end the name early once it is passed
// on as a C string.
bool isSafeFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// True when `inner` (resolved) lies inside `outer` (resolved): a symbolic link must not lead out.
bool isInside(const std::filesystem::path& outer, const std::filesystem::path& inner) {
    std::error_code ec;
    const auto o = std::filesystem::weakly_canonical(outer, ec);
    const auto i = std::filesystem::weakly_canonical(inner, ec);
    if (ec)
        return false;
    auto oi = o.begin();
    auto ii = i.begin();
    // Walks outer's components and requires each to appear at the same position in inner; e.g.
    // /a/b.driver against /a/b.driver/Contents/MacOS/x matches, while against /a/b.driver2/x it
    // differs at b.driver. An inner equal to outer also counts as inside.
    for (; oi != o.end(); ++oi, ++ii)
        if (ii == i.end() || *oi != *ii)
            return false;
    return true;
}

} // namespace

// '/' and NUL fall outside the accepted set, so the identifier can never add a path component;
// refusing a leading '.' also rules out "." and "..".
bool BundleInfo::isValidBundleID(const std::string& bundleID) {
    if (bundleID.empty() || bundleID.size() > 255 || bundleID.front() == '.')
        return false;
    // Explicit ASCII ranges instead of isalnum keep the result independent of the locale, and
    // every byte of a multi-byte UTF-8 character is refused.
    for (char c : bundleID) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<BundleInfo> BundleInfo::read(const std::filesystem::path& bundlePath, std::string& error) {
    // Any status other than read, an oversized file included, carries the reader's reason into the
    // error before any parsing is attempted.
    const files::RegularFile::Contents file =
        files::RegularFile::read(bundlePath / "Contents" / "Info.plist", maxInfoFileSize);
    if (file.status != files::RegularFile::Status::read) {
        error = "no readable Contents/Info.plist: " + file.reason;
        return std::nullopt;
    }
    const std::string& text = file.bytes;
    cf::Ref<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                         static_cast<CFIndex>(text.size())));
    CFErrorRef parseError = nullptr;
    CFPropertyListFormat format{};
    // Option 0 asks for an immutable result; format reports the encoding that was found, so a
    // binary list that parses well can still be refused below.
    cf::Ref<CFPropertyListRef> plist(
        CFPropertyListCreateWithData(nullptr, data.get(), 0, &format, &parseError));
    if (parseError) {
        cf::Ref<CFStringRef> why(CFErrorCopyDescription(parseError));
        error = "Contents/Info.plist is malformed: " + cf::toString(why.get()).value_or("");
        // The error came back under the Create rule, so it is released here by hand.
        CFRelease(parseError);
        return std::nullopt;
    }
    // A bundle's information file is an XML property list, as the platform's tools write it.
    if (format != kCFPropertyListXMLFormat_v1_0) {
        error = "Contents/Info.plist is not an XML property list";
        return std::nullopt;
    }
    // A valid list whose root is an array or a string lands here.
    if (!plist || CFGetTypeID(plist.get()) != CFDictionaryGetTypeID()) {
        error = "Contents/Info.plist does not hold a dictionary";
        return std::nullopt;
    }
    // info borrows from plist, which lives until the end of this function and so covers every use
    // of info.
    auto info = static_cast<CFDictionaryRef>(plist.get());

    BundleInfo result;
    result.bundlePath = bundlePath;
    const auto bundleID = stringValue(info, "CFBundleIdentifier");
    // Checked before the executable, so a bundle with both faults reports the identifier.
    if (!bundleID || !isValidBundleID(*bundleID)) {
        error = bundleID ? "CFBundleIdentifier '" + *bundleID + "' is not a valid bundle identifier"
                         : "CFBundleIdentifier is missing";
        return std::nullopt;
    }
    result.bundleID = *bundleID;
    const auto executable = stringValue(info, "CFBundleExecutable");
    if (!executable || !isSafeFileName(*executable)) {
        error = executable ? "CFBundleExecutable '" + *executable + "' must be a plain file name"
                           : "CFBundleExecutable is missing";
        return std::nullopt;
    }
    // Joined only after isSafeFileName has passed, so the name adds exactly one component under
    // MacOS.
    result.executablePath = bundlePath / "Contents" / "MacOS" / *executable;
    std::error_code ec;
    // Both checks are needed: is_regular_file follows symbolic links, so a link in MacOS that
    // points to a file elsewhere passes the first test and is caught by isInside.
    if (!std::filesystem::is_regular_file(result.executablePath, ec) ||
        !isInside(bundlePath, result.executablePath)) {
        error = "the executable Contents/MacOS/" + *executable + " is missing or lies outside the bundle";
        return std::nullopt;
    }
    const auto factory = factoryForServerType(info);
    // An empty function name counts as no factory.
    if (!factory || factory->empty()) {
        error = "no factory is registered for the audio server plug-in type";
        return std::nullopt;
    }
    result.factoryName = *factory;
    // The version is optional and unchecked; a missing or non-string value gives an empty string.
    result.version = stringValue(info, "CFBundleVersion").value_or("");
    return result;
}

} // namespace pluginhost
