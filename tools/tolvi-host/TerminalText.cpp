#include "TerminalText.h"

#include <cstdint>
#include <cstdio>

namespace tolvihost {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, and the character it encodes; 0 for a byte
// that starts none (a stray continuation, an overlong form, a surrogate, a value past U+10FFFF).
std::size_t sequence(std::string_view text, std::size_t at, char32_t& c) {
    // The lead byte gives the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4. Any other
    // byte gives 0, as does a sequence cut off by the end of the text.
    const auto b = static_cast<unsigned char>(text[at]);
    const std::size_t length = b < 0x80           ? 1
                               : (b >> 5) == 0x6  ? 2
                               : (b >> 4) == 0xE  ? 3
                               : (b >> 3) == 0x1E ? 4
                                                  : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms: C0 80 decodes to 0, below the two-byte minimum 0x80. It also rejects
    // surrogates and lead bytes F5 to F7, which decode past U+10FFFF.
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

bool isBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

void appendHex(std::string& out, const char* format, unsigned value) {
    char escape[16];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

} // namespace

std::string terminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t length = sequence(text, i, c);
        if (length == 0) {
            // Only one byte is consumed, so the next byte is tried as a fresh start. E2 28 gives
            // \xe2 and then "(".
            appendHex(out, "\\x%02x", static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        if (c == U'\\')
            out += "\\\\";
        else if (c == U'\n')
            out += "\\n";
        else if (c == U'\r')
            out += "\\r";
        else if (c == U'\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F)
            appendHex(out, "\\x%02x", static_cast<unsigned>(c));
        else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || isBidiControl(c))
            appendHex(out, "\\u%04X", static_cast<unsigned>(c));
        else
            out.append(text.substr(i, length));
        // Advances by the whole sequence, so a multi-byte character is copied or escaped as one
        // unit.
        i += length;
    }
    return out;
}

} // namespace tolvihost
