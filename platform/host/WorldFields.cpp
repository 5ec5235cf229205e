/*
 * Gives the world readers checked access to one JSON object, with `where_` naming the object in
 * every error. Typed getters return a fallback for absent keys and throw WorldError on a wrong
 * type. wholeNumber checks integers from any JSON number form. parse turns nlohmann parse errors
 * into line-and-column messages and refuses deep nesting.
 */
#include "WorldFields.h"

#include "World.h"

#include <cmath>
#include <string_view>

namespace host {
namespace {

using nlohmann::json;

std::string quoted(const char* key) {
    return std::string("\"") + key + "\"";
}

// Line and column (both from 1) of the character at `index`, as an editor counts them.
std::string placeOf(const std::string& text, std::size_t index) {
    std::size_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < index && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(index - lineStart + 1);
}

// What is wrong at the place where the parser stopped, from the kind of its complaint.
std::string problemAt(const std::string& text, const json::parse_error& e) {
    const std::string_view why = e.what();
    // The parser's byte position counts from 1. 0 is clamped so the index cannot wrap.
    const std::size_t index = e.byte > 0 ? e.byte - 1 : 0;
    // This test must come before the next one, because "unexpected end of input" contains
    // "expected end of input". The size test also keeps text[index] below within bounds, and empty
    // text lands here.
    if (why.find("unexpected end of input") != std::string_view::npos || index >= text.size())
        return "it ends before the JSON is complete, at " + placeOf(text, text.size());
    // JSON followed by extra text, such as "{} x", is reported here.
    if (why.find("expected end of input") != std::string_view::npos)
        return "more follows the end of the JSON at " + placeOf(text, index);
    if (why.find("invalid string") != std::string_view::npos)
        return "a string is broken at " + placeOf(text, index) +
               " (it needs its closing quote, and control characters such as line breaks must be escaped)";
    if (why.find("invalid number") != std::string_view::npos)
        return "a number is malformed at " + placeOf(text, index);
    if (why.find("invalid literal") != std::string_view::npos)
        return "a word other than true, false or null stands at " + placeOf(text, index) +
               " (text needs quotes)";
    // Printable ASCII is shown in quotes, and any other byte is called "a character".
    const unsigned char c = static_cast<unsigned char>(text[index]);
    const std::string shown =
        c >= 0x20 && c < 0x7F ? "'" + std::string(1, static_cast<char>(c)) + "'" : "a character";
    return shown + " is out of place at " + placeOf(text, index);
}

std::string typeName(const json& value) {
    switch (value.type()) {
    case json::value_t::object:
        return "an object";
    case json::value_t::array:
        return "a list";
    case json::value_t::string:
        return "text";
    case json::value_t::boolean:
        return "true or false";
    case json::value_t::null:
        return "null";
    // The number kinds, and any other type, fall here.
    default:
        return "a number";
    }
}

} // namespace

WorldFields::WorldFields(const json& value, std::string where)
    : value_(value)
    , where_(std::move(where)) {
    if (!value_.is_object())
        throw WorldError(where_ + " must be an object ({ ... }), not " + typeName(value_));
}

const json& WorldFields::at(const char* key) const {
    // A missing key returns a static null, so at() cannot tell it from an explicit null.
    static const json null;
    const auto it = value_.find(key);
    return it == value_.end() ? null : *it;
}

void WorldFields::fail(const std::string& problem) const {
    throw WorldError(where_ + ": " + problem);
}

// `is` is the json predicate for the wanted type. A present value of any other type fails with the
// expected and found types named.
template <typename T>
T WorldFields::typed(const char* key, T fallback, bool (json::*is)() const noexcept, const char* kind) const {
    if (!has(key))
        return fallback;
    const json& v = at(key);
    if (!(v.*is)())
        fail(quoted(key) + " must be " + kind + ", not " + typeName(v));
    return v.get<T>();
}

std::string WorldFields::text(const char* key, const std::string& fallback) const {
    return typed(key, fallback, &json::is_string, "text in quotes");
}

double WorldFields::number(const char* key, double fallback) const {
    return typed(key, fallback, &json::is_number, "a number");
}

bool WorldFields::flag(const char* key, bool fallback) const {
    return typed(key, fallback, &json::is_boolean, "true or false");
}

const json& WorldFields::list(const char* key, std::size_t most, const char* what) const {
    // An absent list reads as a static empty array, so callers iterate without a check.
    static const json empty = json::array();
    if (!has(key))
        return empty;
    const json& v = at(key);
    if (!v.is_array())
        fail(quoted(key) + " must be a list ([ ... ]), not " + typeName(v));
    if (v.size() > most)
        fail(quoted(key) + " lists more than " + std::to_string(most) + " " + what);
    return v;
}

int64_t WorldFields::wholeNumber(const json& value, int64_t low, int64_t high, const std::string& message) {
    bool fits = false;
    int64_t number = 0;
    // An unsigned value is compared with `high` before the cast, so values above INT64_MAX are
    // refused instead of wrapping negative.
    if (value.is_number_unsigned()) {
        fits = value.get<uint64_t>() <= static_cast<uint64_t>(high);
        number = fits ? static_cast<int64_t>(value.get<uint64_t>()) : 0;
    } else if (value.is_number_integer()) {
        number = value.get<int64_t>();
        fits = true;
    } else if (value.is_number_float()) {
        const double d = value.get<double>();
        fits = d == std::trunc(d) && d >= static_cast<double>(low) && d <= static_cast<double>(high);
        number = fits ? static_cast<int64_t>(d) : 0;
    }
    if (!fits || number < low || number > high)
        throw WorldError(message);
    return number;
}

json WorldFields::parse(const std::string& text, int maxNesting) {
    try {
        // The callback throws WorldError, not parse_error, so it leaves through the catch below
        // unchanged. Returning true keeps every value.
        return json::parse(text, [maxNesting](int depth, json::parse_event_t event, json&) {
            // Refused before any part of it is copied, as copying a value goes as deep as the value does.
            if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
                depth >= maxNesting)
                throw WorldError("The world file is not valid: it nests deeper than " +
                                 std::to_string(maxNesting) + " levels");
            return true;
        });
    } catch (const json::parse_error& e) {
        // Only syntax errors reach here, and their message comes with a place from problemAt.
        throw WorldError("The world file is not valid JSON: " + problemAt(text, e));
    }
}

} // namespace host
