// Reads the text form of property lists (see CFPropertyList.h). Malformed input of any kind is refused
// with an error that names the offending position; nothing is ever read in part.
#include "CFPropertyListReader.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Matches the writer's limit; also keeps hostile input from exhausting the stack.
constexpr int maxDepth = 512;

} // namespace

namespace cfimpl {

// Views the caller's bytes without copying them, so they must stay alive while read runs. Parsing
// starts at byte 0 with no error.
PropertyListReader::PropertyListReader(const UInt8* bytes, size_t size)
    : text_(reinterpret_cast<const char*>(bytes), size) {}

// Parses exactly one value, then requires that only whitespace and comments remain. "1 2" fails at
// byte 2, and the parsed 1 is not returned.
CFPropertyListRef PropertyListReader::read() {
    skipSpace();
    Owned value(parseValue(0));
    if (!value.ref)
        return nullptr;
    skipSpace();
    if (pos_ != text_.size()) {
        fail("unexpected text after the property list");
        return nullptr;
    }
    return value.release();
}

// Only the first failure is kept, so the innermost and most specific message, with its byte
// offset, survives any later fail calls on the way out.
void PropertyListReader::fail(const std::string& why) {
    if (error_.empty())
        error_ = why + " at byte " + std::to_string(pos_);
}

// A "//" comment runs up to the line feed, which the next pass then skips as space. A single '/'
// is not space and is left for the parser to refuse.
void PropertyListReader::skipSpace() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++pos_;
        } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
            while (pos_ < text_.size() && text_[pos_] != '\n')
                ++pos_;
        } else {
            return;
        }
    }
}

// Skips leading space first. When c is absent, pos_ stays just past that space and nothing else is
// consumed.
bool PropertyListReader::consume(char c) {
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
        ++pos_;
        return true;
    }
    return false;
}

// Does not skip space; callers position pos_ first. "true," and "true)" match, while "true_x" and
// "true.5" do not.
bool PropertyListReader::consumeWord(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word)
        return false;
    const size_t end = pos_ + word.size();
    // A word must end at a delimiter: "trueish" is not "true".
    if (end < text_.size()) {
        const char c = text_[end];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '_')
            return false;
    }
    pos_ = end;
    return true;
}

// Dispatches on the first non-space character. Words are tried after punctuation, and anything
// else, including nan and inf, goes to parseNumber, which reports an unexpected character when
// nothing numeric is there.
CFTypeRef PropertyListReader::parseValue(int depth) {
    if (depth > maxDepth) {
        fail("property list nested too deeply");
        return nullptr;
    }
    skipSpace();
    if (pos_ >= text_.size()) {
        fail("unexpected end of the property list");
        return nullptr;
    }
    const char c = text_[pos_];
    if (c == '"')
        return parseString();
    if (c == '<')
        return parseData();
    if (c == '(')
        return parseArray(depth);
    if (c == '{')
        return parseDictionary(depth);
    if (consumeWord("true"))
        return kCFBooleanTrue;
    if (consumeWord("false"))
        return kCFBooleanFalse;
    return parseNumber();
}

CFTypeRef PropertyListReader::parseString() {
    // Called with pos_ on the opening quote, both for values and for dictionary keys.
    ++pos_; // opening quote
    std::string s;
    while (pos_ < text_.size() && text_[pos_] != '"') {
        char c = text_[pos_++];
        // Raw tab and line feed are refused here too, so they must be written as \t and \n.
        if (static_cast<unsigned char>(c) < 0x20) {
            fail("control character inside a string");
            return nullptr;
        }
        if (c != '\\') {
            s += c;
            continue;
        }
        // A backslash as the last byte leaves the loop and is then reported as an unterminated
        // string.
        if (pos_ >= text_.size())
            break;
        c = text_[pos_++];
        switch (c) {
        case '"':
        case '\\':
        case '/':
            s += c;
            break;
        case 'n':
            s += '\n';
            break;
        case 'r':
            s += '\r';
            break;
        case 't':
            s += '\t';
            break;
        case 'u': {
            char32_t cp = 0;
            if (!parseEscapedCodePoint(cp))
                return nullptr;
            appendUTF8(s, cp);
            break;
        }
        default:
            fail("unknown escape in a string");
            return nullptr;
        }
    }
    if (pos_ >= text_.size()) {
        fail("unterminated string");
        return nullptr;
    }
    ++pos_; // closing quote
    // Raw bytes of 0x80 and above are copied unchecked and validated once over the whole decoded
    // string.
    if (!isValidUTF8(s)) {
        fail("string is not valid UTF-8");
        return nullptr;
    }
    return new CFOpaqueString(std::move(s), false);
}

// Reads exactly four hex digits, most significant first, so "00e9" gives 0xE9. The length check
// comes first, so a short tail is reported as truncated rather than bad.
bool PropertyListReader::parseHex4(char32_t& unit) {
    if (pos_ + 4 > text_.size()) {
        fail("truncated \\u escape");
        return false;
    }
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int v = hexValue(text_[pos_++]);
        if (v < 0) {
            fail("bad \\u escape");
            return false;
        }
        unit = unit * 16 + static_cast<char32_t>(v);
    }
    return true;
}

bool PropertyListReader::parseEscapedCodePoint(char32_t& cp) {
    if (!parseHex4(cp))
        return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
        fail("unpaired surrogate in a string");
        return false;
    }
    if (cp < 0xD800 || cp > 0xDBFF)
        return true;
    char32_t low = 0;
    if (text_.substr(pos_, 2) != "\\u" || (pos_ += 2, !parseHex4(low)) || low < 0xDC00 || low > 0xDFFF) {
        fail("unpaired surrogate in a string");
        return false;
    }
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    return true;
}

// Digits pair into bytes in order, and whitespace may fall anywhere, even inside a byte: "<0 a1b>"
// gives 0x0A 0x1B. Hex letters of either case are accepted if hexValue takes them.
CFTypeRef PropertyListReader::parseData() {
    ++pos_; // '<'
    std::vector<UInt8> bytes;
    int high = -1;
    while (pos_ < text_.size() && text_[pos_] != '>') {
        const char c = text_[pos_++];
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r')
            continue;
        const int v = hexValue(c);
        if (v < 0) {
            fail("bad digit in data");
            return nullptr;
        }
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<UInt8>(high * 16 + v));
            high = -1;
        }
    }
    // Running out of text takes precedence over a dangling digit only when no digit is pending, so
    // "<0" reports an odd number of digits.
    if (pos_ >= text_.size() || high >= 0) {
        fail(high >= 0 ? "odd number of digits in data" : "unterminated data");
        return nullptr;
    }
    ++pos_; // '>'
    return new CFOpaqueData(std::move(bytes));
}

// The special words come first, because the numeric scan below stops at letters other than e.
// "nan" and "+nan" give the same quiet NaN.
CFTypeRef PropertyListReader::parseNumber() {
    if (consumeWord("nan") || consumeWord("+nan"))
        return makeReal(std::numeric_limits<double>::quiet_NaN());
    if (consumeWord("+inf"))
        return makeReal(std::numeric_limits<double>::infinity());
    if (consumeWord("-inf"))
        return makeReal(-std::numeric_limits<double>::infinity());
    const size_t start = pos_;
    size_t end = pos_;
    bool real = false;
    // The scan accepts signs anywhere and only collects the token. from_chars then decides, so
    // "1-2" stops after 1 and is refused because ptr is not at the end.
    while (end < text_.size()) {
        const char c = text_[end];
        if (c == '.' || c == 'e' || c == 'E')
            real = true;
        else if (!((c >= '0' && c <= '9') || c == '-' || c == '+'))
            break;
        ++end;
    }
    if (end == start) {
        fail("unexpected character");
        return nullptr;
    }
    // from_chars does not take a leading '+'; the writer never writes one, but people might.
    size_t from = start;
    // "+5" parses as 5. "+-5" and a lone "+" keep their '+', which from_chars refuses.
    if (text_[from] == '+' && end - from > 1 && text_[from + 1] != '-')
        ++from;
    const char* first = text_.data() + from;
    const char* last = text_.data() + end;
    // Any '.', 'e' or 'E' makes the token a real, so "1e3" is the real 1000.0, while "42" and "-7"
    // become SInt64 numbers.
    if (real) {
        double d = 0;
        auto r = std::from_chars(first, last, d);
        if (r.ec != std::errc() || r.ptr != last) {
            fail("malformed number");
            return nullptr;
        }
        pos_ = end;
        return makeReal(d);
    }
    SInt64 v = 0;
    auto r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr != last) {
        // "9223372036854775808" overflows SInt64 and gets its own message. Other failures are
        // reported as malformed.
        fail(r.ec == std::errc::result_out_of_range ? "integer out of range" : "malformed number");
        return nullptr;
    }
    pos_ = end;
    return new CFOpaqueNumber(kCFNumberSInt64Type, false, v, 0);
}

// Every real, whether written as words or digits, is stored as a Float64 number.
CFTypeRef PropertyListReader::makeReal(double d) {
    return new CFOpaqueNumber(kCFNumberFloat64Type, true, 0, d);
}

// Elements nest one level deeper than the array. In "(1,,2)", the second comma reaches parseNumber
// and fails as an unexpected character.
CFTypeRef PropertyListReader::parseArray(int depth) {
    ++pos_; // '('
    Owned array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    if (consume(')'))
        return array.release();
    for (;;) {
        Owned item(parseValue(depth + 1));
        if (!item.ref)
            return nullptr;
        CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void*>(array.ref)), item.ref);
        if (consume(')'))
            return array.release();
        if (!consume(',')) {
            fail("expected ',' or ')' in an array");
            return nullptr;
        }
        // A trailing comma before ')' is accepted.
        if (consume(')'))
            return array.release();
    }
}

// Each entry is a quoted key, '=', a value and a mandatory ';'. "{ "a" = 1 }" is refused for
// lacking the last ';'. Unquoted keys are refused.
CFTypeRef PropertyListReader::parseDictionary(int depth) {
    ++pos_; // '{'
    Owned dict(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                         &kCFTypeDictionaryValueCallBacks));
    auto* d = static_cast<CFMutableDictionaryRef>(const_cast<void*>(dict.ref));
    for (;;) {
        if (consume('}'))
            return dict.release();
        skipSpace();
        if (pos_ >= text_.size() || text_[pos_] != '"') {
            fail("expected a string key or '}' in a dictionary");
            return nullptr;
        }
        Owned key(parseString());
        if (!key.ref)
            return nullptr;
        if (!consume('=')) {
            fail("expected '=' after a dictionary key");
            return nullptr;
        }
        Owned value(parseValue(depth + 1));
        if (!value.ref)
            return nullptr;
        // The check runs after the value is parsed, so the reported position is after the
        // duplicate's value. A repeated key fails the whole list; neither entry wins.
        if (CFDictionaryContainsKey(d, key.ref)) {
            fail("duplicate dictionary key");
            return nullptr;
        }
        CFDictionarySetValue(d, key.ref, value.ref);
        if (!consume(';')) {
            fail("expected ';' after a dictionary value");
            return nullptr;
        }
    }
}

} // namespace cfimpl
