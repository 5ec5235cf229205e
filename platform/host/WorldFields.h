// Reads the fields of one object of a world file. Every mistake becomes a WorldError in the program's
// words that names the object (`where`: "Device \"usb-mic\"", "App \"Music\"", "The world file") and the
// field, never the JSON library's own text.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

class WorldFields {
public:
    // Throws when `value` is not an object: "<where> must be an object ({ ... })".
    WorldFields(const nlohmann::json& value, std::string where);

    const std::string& where() const { return where_; }
    bool has(const char* key) const { return value_.contains(key); }
    // The field as it is; null when absent.
    const nlohmann::json& at(const char* key) const;

    // Each gives `fallback` when the field is absent and throws when it has another type.
    std::string text(const char* key, const std::string& fallback) const;
    double number(const char* key, double fallback) const;
    bool flag(const char* key, bool fallback) const;
    // The list at `key` (empty when absent) of at most `most` entries: "<where>: \"<key>\" lists more
    // than <most> <what>" otherwise.
    const nlohmann::json& list(const char* key, std::size_t most, const char* what) const;

    // Throws WorldError("<where>: <problem>").
    [[noreturn]] void fail(const std::string& problem) const;

    // A whole number from `low` to `high`, or WorldError(`message`): a value cut to fit its field, a
    // fraction dropped or a negative number wrapped round would describe something other than the file.
    static int64_t wholeNumber(const nlohmann::json& value, int64_t low, int64_t high,
                               const std::string& message);
    // Parses a world file's text, nesting no deeper than `maxNesting`. A file that is not JSON is
    // refused with what is wrong and where ("... '}' is out of place at line 3, column 17").
    static nlohmann::json parse(const std::string& text, int maxNesting);

private:
    // The field of the type `is` checks (`kind` names it in the error), or `fallback` when absent.
    template <typename T>
    T typed(const char* key, T fallback, bool (nlohmann::json::*is)() const noexcept, const char* kind) const;

    const nlohmann::json& value_;
    std::string where_;
};

} // namespace host
