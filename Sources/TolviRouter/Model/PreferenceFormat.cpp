/*
 * Reads and prints the preferences document as a JSON object through the Values type. parse()
 * rejects nesting deeper than maxDepth, then turns each top-level member of the form {"data":
 * "<base64>"} into a binary value. print() writes binary values back in that form, with an indent
 * of four and a trailing newline. The Base64 coding is done by hand with the standard alphabet.
 */
#include "PreferenceFormat.h"

#include <array>
#include <cstdint>

namespace router::PreferenceFormat {

namespace {

constexpr const char* dataKey = "data";
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each character of the alphabet; -1 for every other character.
constexpr std::array<int8_t, 256> sextets() {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return table;
}

} // namespace

std::optional<Values> parse(std::string_view text) {
    bool tooDeep = false;
    // Returning false from the callback only drops the current value and parsing goes on, so the
    // sticky flag remembers the overflow and the whole document is rejected below.
    const auto depthLimit = [&](int depth, Values::parse_event_t, Values&) {
        tooDeep = tooDeep || depth > maxDepth;
        return !tooDeep;
    };
    Values document = Values::parse(text.begin(), text.end(), depthLimit, /*allow_exceptions=*/false);
    if (tooDeep || document.is_discarded() || !document.is_object())
        return std::nullopt;
    // Only top-level members are converted; a {"data": ...} object nested deeper stays an object.
    for (auto& [key, value] : document.items()) {
        if (value.is_object() && value.contains(dataKey) && value[dataKey].is_string()) {
            const std::string bytes = fromBase64(value[dataKey].get_ref<const std::string&>());
            value = Values::binary(Values::binary_t::container_type(bytes.begin(), bytes.end()));
        }
    }
    return document;
}

std::string print(const Values& values) {
    Values out = Values::object();
    for (const auto& [key, value] : values.items()) {
        if (value.is_binary()) {
            const auto& bytes = value.get_binary();
            out[key] = {{dataKey, toBase64(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                            bytes.size()))}};
        } else {
            out[key] = value;
        }
    }
    return out.dump(4, ' ', false, Values::error_handler_t::replace) + "\n";
}

std::string toBase64(std::string_view bytes) {
    std::string text;
    // Four characters for every three bytes, rounded up, so 4 bytes reserve 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size so that sizes 0 and 1 never underflow; only whole groups of three
    // bytes are coded here.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            text += alphabet[(n >> shift) & 63];
    }
    // The one or two bytes left over are padded with '='. For example, the single byte 0x4D gives
    // n = 0x4D0000, whose sextets 19 and 16 print as "TQ==".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2)
            n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        text += alphabet[(n >> 18) & 63];
        text += alphabet[(n >> 12) & 63];
        text += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::string fromBase64(std::string_view text) {
    static constexpr std::array<int8_t, 256> values = sextets();
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int8_t v = values[static_cast<unsigned char>(c)];
        // Anything outside the alphabet, including the '=' padding and line breaks, is skipped,
        // not rejected.
        if (v < 0)
            continue;
        // At most 14 bits are pending at a time, so 16 bits are enough. For "TQ", the bits are
        // 19<<6|16 = 1232 with count 12; count drops to 4, and 1232>>4 gives the byte 77 (0x4D).
        // The leftover 4 bits are dropped.
        bits = (bits << 6 | static_cast<uint32_t>(v)) & 0xffff;
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return bytes;
}

} // namespace router::PreferenceFormat
