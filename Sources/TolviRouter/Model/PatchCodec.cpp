/*
 * Turns a stored patch into JSON and back with nlohmann::json. decode() parses without exceptions
 * and then walks "sources", "outputs" and "cables" through small readers. Each reader checks one
 * JSON type and throws Unreadable on a mismatch, which decode() catches and turns into none, so
 * any single bad field rejects the whole document. encode() builds ordered_json objects so that
 * keys come out in field order, writes optional fields through put() only when they are set, and
 * gives up on a gain that JSON cannot hold.
 */
#include "PatchCodec.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace router::PatchCodec {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Thrown by the reader's helpers: the document is not a readable patch. Caught in decode() alone.
struct Unreadable {};

// The value under `key`; null when the key is missing or holds null, which mean the same.
const json* find(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A null value counts as missing, so a required key set to null also makes the document
// unreadable.
const json& require(const json& object, const char* key) {
    const json* value = find(object, key);
    if (value == nullptr)
        throw Unreadable{};
    return *value;
}

const json& arrayOf(const json& value) {
    if (!value.is_array())
        throw Unreadable{};
    return value;
}

std::string text(const json& value) {
    if (!value.is_string())
        throw Unreadable{};
    return value.get<std::string>();
}

bool boolean(const json& value) {
    if (!value.is_boolean())
        throw Unreadable{};
    return value.get<bool>();
}

double number(const json& value) {
    if (!value.is_number())
        throw Unreadable{};
    const double n = value.get<double>();
    if (!std::isfinite(n)) // a literal too large for a double
        throw Unreadable{};
    return n;
}

// A whole number that fits in 64 bits. Written as 3, 3.0 or 3e0 alike; 3.5, 1e30 and true are not.
int64_t integer(const json& value) {
    // nlohmann stores every non-negative integer literal as unsigned, so 5 comes here;
    // 9223372036854775808 (2^63) is one above the int64_t maximum and is rejected.
    if (value.is_number_unsigned()) {
        const auto n = value.get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            throw Unreadable{};
        return static_cast<int64_t>(n);
    }
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (value.is_number_float()) {
        const double n = value.get<double>();
        // 2^63 is exact as a double; every whole double below it in magnitude fits.
        constexpr double limit = 9223372036854775808.0;
        // For example, 3.0 passes because trunc gives 3.0 back, 3.5 fails because trunc gives 3,
        // and 1e30 fails against the limit. -2^63 is accepted because it fits exactly, while +2^63
        // is excluded.
        if (std::isfinite(n) && std::trunc(n) == n && n >= -limit && n < limit)
            return static_cast<int64_t>(n);
    }
    throw Unreadable{};
}

// One element that is not an integer rejects the whole array, and with it the document.
std::vector<int64_t> integers(const json& value) {
    std::vector<int64_t> out;
    for (const json& element : arrayOf(value))
        out.push_back(integer(element));
    return out;
}

std::vector<std::string> texts(const json& value) {
    std::vector<std::string> out;
    for (const json& element : arrayOf(value))
        out.push_back(text(element));
    return out;
}

template <typename T, typename Read>
std::optional<T> optional(const json& object, const char* key, Read read) {
    const json* value = find(object, key);
    return value ? std::optional<T>(read(*value)) : std::nullopt;
}

const json& objectOf(const json& value) {
    if (!value.is_object())
        throw Unreadable{};
    return value;
}

SavedSource source(const json& value) {
    const json& o = objectOf(value);
    SavedSource s;
    // The kind text must map to a known kind; an unknown text throws as a type mismatch would.
    const auto kind = audiocore::mixSourceKindFromRawValue(text(require(o, "kind")));
    if (!kind)
        throw Unreadable{};
    s.kind = *kind;
    s.deviceUID = optional<std::string>(o, "deviceUID", text);
    s.bundleID = optional<std::string>(o, "bundleID", text);
    s.muteOriginal = optional<bool>(o, "muteOriginal", boolean);
    s.name = text(require(o, "name"));
    s.gainDB = number(require(o, "gainDB"));
    s.muted = boolean(require(o, "muted"));
    s.color = optional<int64_t>(o, "color", integer);
    s.channels = optional<std::vector<int64_t>>(o, "channels", integers);
    return s;
}

SavedOutput output(const json& value) {
    const json& o = objectOf(value);
    SavedOutput out;
    const auto kind = audiocore::mixOutputKindFromRawValue(text(require(o, "kind")));
    if (!kind)
        throw Unreadable{};
    out.kind = *kind;
    out.deviceUID = optional<std::string>(o, "deviceUID", text);
    out.name = text(require(o, "name"));
    out.gainDB = number(require(o, "gainDB"));
    out.muted = boolean(require(o, "muted"));
    out.apps = optional<std::vector<std::string>>(o, "apps", texts);
    out.channels = optional<std::vector<int64_t>>(o, "channels", integers);
    return out;
}

template <typename T>
void put(ordered_json& object, const char* key, const std::optional<T>& value) {
    if (value)
        object[key] = *value;
}

} // namespace

std::optional<SavedPatch> decode(std::string_view text) {
    // Malformed text yields a discarded value instead of an exception. A top level that is not an
    // object (an array, a number) is turned away before any field is read.
    const json document = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    try {
        SavedPatch patch;
        // All three arrays are required. An empty array reads as no entries, while a missing array
        // makes the whole document unreadable.
        for (const json& s : arrayOf(require(document, "sources")))
            patch.sources.push_back(source(s));
        for (const json& o : arrayOf(require(document, "outputs")))
            patch.outputs.push_back(output(o));
        for (const json& c : arrayOf(require(document, "cables")))
            patch.cables.push_back(integers(c));
        return patch;
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

std::optional<std::string> encode(const SavedPatch& patch) {
    ordered_json sources = ordered_json::array();
    for (const SavedSource& s : patch.sources) {
        // nlohmann writes NaN and infinity as null, which decode() reads as a missing required
        // key, so without this check encode() could write a patch that decode() rejects.
        if (!std::isfinite(s.gainDB))
            return std::nullopt;
        ordered_json o;
        o["kind"] = std::string(audiocore::rawValue(s.kind));
        put(o, "deviceUID", s.deviceUID);
        put(o, "bundleID", s.bundleID);
        put(o, "muteOriginal", s.muteOriginal);
        o["name"] = s.name;
        o["gainDB"] = s.gainDB;
        o["muted"] = s.muted;
        put(o, "color", s.color);
        put(o, "channels", s.channels);
        sources.push_back(std::move(o));
    }
    ordered_json outputs = ordered_json::array();
    for (const SavedOutput& out : patch.outputs) {
        if (!std::isfinite(out.gainDB))
            return std::nullopt;
        ordered_json o;
        o["kind"] = std::string(audiocore::rawValue(out.kind));
        put(o, "deviceUID", out.deviceUID);
        o["name"] = out.name;
        o["gainDB"] = out.gainDB;
        o["muted"] = out.muted;
        put(o, "apps", out.apps);
        put(o, "channels", out.channels);
        outputs.push_back(std::move(o));
    }
    ordered_json document;
    document["sources"] = std::move(sources);
    document["outputs"] = std::move(outputs);
    document["cables"] = patch.cables;
    // An indent of -1 writes everything on one line, and the replace handler substitutes U+FFFD
    // for bad UTF-8 instead of throwing.
    return document.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

} // namespace router::PatchCodec
