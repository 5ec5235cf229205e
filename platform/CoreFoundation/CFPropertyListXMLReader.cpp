// Reads the platform's XML property-list format. Malformed input of any kind is refused with an error
// that names the offending position; nothing is ever read in part.
#include "CFPropertyListXMLReader.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Matches the writer's limit; also keeps hostile input from exhausting the stack.
constexpr int maxDepth = 512;

// Only these four characters count as XML space; form feed, vertical tab and any other byte are
// treated as text.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Integers, reals and the format sniff trim their text with this, while strings keep their leading
// and trailing space.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Gives the standard base64 value, 0 to 63, or -1 for any other character, including '='.
// parseData deals with '=' before it calls this.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

namespace cfimpl {

// A leading UTF-8 byte-order mark is stepped over rather than removed, so positions in error
// messages still count from the buffer's first byte.
XMLPropertyListReader::XMLPropertyListReader(const UInt8* bytes, size_t size)
    : text_(reinterpret_cast<const char*>(bytes), size) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF")
        pos_ = 3;
}

// This only checks how the buffer starts, so a buffer that passes can still fail in read().
bool XMLPropertyListReader::looksLikeXML(const UInt8* bytes, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    text = trimmed(text);
    return text.substr(0, 5) == "<?xml" || text.substr(0, 9) == "<!DOCTYPE" ||
           text.substr(0, 6) == "<plist" || text.substr(0, 4) == "<!--";
}

// Only the first failure is kept, with the position where it was found. Calls made while callers
// unwind leave it alone, so the message points at the real problem.
void XMLPropertyListReader::fail(const std::string& why) {
    if (error_.empty())
        error_ = why + " at byte " + std::to_string(pos_);
}

// The loop skips any run of comments, processing instructions and document types, in any order and
// with space between them, until the next element.
void XMLPropertyListReader::skipMisc() {
    for (;;) {
        while (pos_ < text_.size() && isSpace(text_[pos_]))
            ++pos_;
        const std::string_view rest = text_.substr(pos_);
        std::string_view close;
        if (rest.substr(0, 4) == "<!--")
            close = "-->";
        else if (rest.substr(0, 2) == "<?")
            close = "?>";
        else if (rest.substr(0, 9) == "<!DOCTYPE")
            close = ">"; // a document type with an internal subset is not a property list's
        else
            return;
        const size_t end = text_.find(close, pos_ + 2);
        if (end == std::string_view::npos) {
            pos_ = text_.size();
            fail("unterminated markup");
            return;
        }
        pos_ = end + close.size();
    }
}

// Reads one start, end or empty-element tag and leaves the position just past its '>'. It returns
// false at once when an error is already set, so callers can chain reads and test only the result.
bool XMLPropertyListReader::readTag(Tag& tag) {
    skipMisc();
    if (!error_.empty())
        return false;
    if (pos_ >= text_.size() || text_[pos_] != '<') {
        fail(pos_ >= text_.size() ? "unexpected end of the property list" : "expected an element");
        return false;
    }
    ++pos_;
    tag = Tag{};
    if (pos_ < text_.size() && text_[pos_] == '/') {
        tag.closing = true;
        ++pos_;
    }
    const size_t start = pos_;
    // Element names are letters, digits and underscores only, so in "<plist version=...>" the name
    // ends at the space.
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
        ++pos_;
    tag.name.assign(text_.substr(start, pos_ - start));
    if (tag.name.empty()) {
        fail("expected an element name");
        return false;
    }
    // Attributes (plist's "version") are skipped, quoted values and all.
    char quote = 0;
    // Tracking quotes keeps a '>' inside an attribute value, as in version="a>b", from ending the
    // tag.
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        } else if (c == '<') {
            fail("'<' inside a tag");
            return false;
        }
        ++pos_;
    }
    if (pos_ >= text_.size()) {
        fail("unterminated tag");
        return false;
    }
    tag.empty = !tag.closing && text_[pos_ - 1] == '/';
    ++pos_; // '>'
    return true;
}

// Any other tag, a start tag included, fails with a message naming the close tag it expected.
bool XMLPropertyListReader::expectClose(const std::string& name) {
    Tag tag;
    if (!readTag(tag))
        return false;
    if (!tag.closing || tag.name != name) {
        fail("expected </" + name + ">");
        return false;
    }
    return true;
}

// Collects character data up to the matching close tag. Entities are decoded, CDATA is copied and
// comments are dropped, so "a<!--x-->&amp;b" yields "a&b". Any other markup, such as a nested
// element, fails in expectClose.
bool XMLPropertyListReader::readText(const std::string& element, std::string& text) {
    text.clear();
    for (;;) {
        if (pos_ >= text_.size()) {
            fail("unterminated <" + element + ">");
            return false;
        }
        const char c = text_[pos_];
        if (c == '<') {
            if (text_.substr(pos_, 9) == "<![CDATA[") {
                const size_t end = text_.find("]]>", pos_ + 9);
                if (end == std::string_view::npos) {
                    fail("unterminated CDATA section");
                    return false;
                }
                // CDATA text is taken raw: its entities are not decoded and its line ends and
                // control characters are not checked. Only the final UTF-8 test applies to it.
                text.append(text_.substr(pos_ + 9, end - pos_ - 9));
                pos_ = end + 3;
                continue;
            }
            if (text_.substr(pos_, 4) == "<!--") {
                const size_t end = text_.find("-->", pos_ + 4);
                if (end == std::string_view::npos) {
                    fail("unterminated comment");
                    return false;
                }
                pos_ = end + 3;
                continue;
            }
            if (!expectClose(element))
                return false;
            // Bytes are appended one at a time from several kinds of run, so UTF-8 can only be
            // judged once the whole text is assembled.
            if (!isValidUTF8(text)) {
                fail("text is not valid UTF-8");
                return false;
            }
            return true;
        }
        if (c == '&') {
            const size_t end = text_.find(';', pos_);
            // The semicolon must lie at most 12 bytes after the '&'; "&#x10FFFF;" puts it 9 bytes
            // after, and a semicolon further away is refused.
            if (end == std::string_view::npos || end - pos_ > 12) {
                fail("unterminated entity");
                return false;
            }
            const std::string_view name = text_.substr(pos_ + 1, end - pos_ - 1);
            if (name == "amp") {
                text += '&';
            } else if (name == "lt") {
                text += '<';
            } else if (name == "gt") {
                text += '>';
            } else if (name == "quot") {
                text += '"';
            } else if (name == "apos") {
                text += '\'';
            } else if (name.size() > 1 && name[0] == '#') {
                // "&#65;" and "&#x41;" both give 'A'. from_chars reports values past uint32 as
                // errors, and surrogates and values above U+10FFFF are refused before encoding.
                const bool hex = name[1] == 'x' || name[1] == 'X';
                const std::string_view digits = name.substr(hex ? 2 : 1);
                uint32_t cp = 0;
                const auto r =
                    std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
                if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() ||
                    cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                    fail("bad character reference");
                    return false;
                }
                appendUTF8(text, cp);
            } else {
                fail("unknown entity");
                return false;
            }
            pos_ = end + 1;
            continue;
        }
        // A raw carriage return is a line end, as XML reads it: "\r\n" and "\r" become "\n".
        if (c == '\r') {
            text += '\n';
            pos_ += pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n' ? 2 : 1;
            continue;
        }
        // In plain text, bytes below 0x20 other than tab and line feed fail, but a character
        // reference such as "&#1;" can still produce one.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
            fail("control character in text");
            return false;
        }
        text += c;
        ++pos_;
    }
}

// Expects one <plist> element that holds exactly one value and ignores its attributes; after it
// only what skipMisc skips may follow. "<plist/>" is refused because it holds no value.
CFPropertyListRef XMLPropertyListReader::read() {
    Tag tag;
    if (!readTag(tag))
        return nullptr;
    if (tag.closing || tag.name != "plist" || tag.empty) {
        fail("expected <plist>");
        return nullptr;
    }
    Tag value;
    if (!readTag(value))
        return nullptr;
    Owned result(parseValue(value, 0));
    if (!result.ref || !expectClose("plist"))
        return nullptr;
    skipMisc();
    if (error_.empty() && pos_ != text_.size())
        fail("unexpected text after the property list");
    // An error set by the last skipMisc ends up here too, and then the parsed value is not handed
    // out.
    return error_.empty() ? result.release() : nullptr;
}

// The caller has already read the tag, and its name picks the type. depth counts the containers
// above the value, so the root is 0 and the deepest value accepted sits at 512.
CFTypeRef XMLPropertyListReader::parseValue(const Tag& tag, int depth) {
    if (depth > maxDepth) {
        fail("property list nested too deeply");
        return nullptr;
    }
    if (tag.closing) {
        fail("unexpected </" + tag.name + ">");
        return nullptr;
    }
    // "<true/>" and "<true></true>" are both accepted, and each returns the shared boolean
    // constant rather than a new object.
    if (tag.name == "true" || tag.name == "false") {
        if (!tag.empty && !expectClose(tag.name))
            return nullptr;
        return tag.name == "true" ? kCFBooleanTrue : kCFBooleanFalse;
    }
    // An empty container tag has no content to scan for a close tag, so a new empty mutable
    // container is returned at once.
    if (tag.name == "dict")
        return tag.empty ? CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                     &kCFTypeDictionaryValueCallBacks)
                         : parseDictionary(depth);
    if (tag.name == "array")
        return tag.empty ? CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks) : parseArray(depth);
    std::string text;
    // An empty tag reads as empty text. "<string/>" gives "", "<data/>" gives no bytes, and
    // "<integer/>" or "<real/>" fail as malformed.
    if (tag.name == "string" || tag.name == "integer" || tag.name == "real" || tag.name == "data") {
        if (!tag.empty && !readText(tag.name, text))
            return nullptr;
        if (tag.name == "string")
            return new CFOpaqueString(std::move(text), false);
        if (tag.name == "integer")
            return parseInteger(text);
        if (tag.name == "real")
            return parseReal(text);
        return parseData(text);
    }
    if (tag.name == "date") {
        fail("dates are not supported");
        return nullptr;
    }
    fail("unknown element <" + tag.name + ">");
    return nullptr;
}

CFTypeRef XMLPropertyListReader::parseDictionary(int depth) {
    Owned dict(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                         &kCFTypeDictionaryValueCallBacks));
    auto* d = static_cast<CFMutableDictionaryRef>(const_cast<void*>(dict.ref));
    for (;;) {
        Tag tag;
        if (!readTag(tag))
            return nullptr;
        if (tag.closing && tag.name == "dict")
            return dict.release();
        if (tag.closing || tag.name != "key") {
            fail("expected <key> or </dict>");
            return nullptr;
        }
        std::string keyText;
        if (!tag.empty && !readText("key", keyText))
            return nullptr;
        Owned key(new CFOpaqueString(std::move(keyText), false));
        Tag valueTag;
        if (!readTag(valueTag))
            return nullptr;
        Owned value(parseValue(valueTag, depth + 1));
        if (!value.ref)
            return nullptr;
        // The duplicate check runs after the value is parsed, so an error inside a duplicate key's
        // value is the one reported.
        if (CFDictionaryContainsKey(d, key.ref)) {
            fail("duplicate dictionary key");
            return nullptr;
        }
        CFDictionarySetValue(d, key.ref, value.ref);
    }
}

// Any tag other than </array> starts an item, so a stray closing tag such as </dict> fails in
// parseValue.
CFTypeRef XMLPropertyListReader::parseArray(int depth) {
    Owned array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    for (;;) {
        Tag tag;
        if (!readTag(tag))
            return nullptr;
        if (tag.closing && tag.name == "array")
            return array.release();
        Owned item(parseValue(tag, depth + 1));
        if (!item.ref)
            return nullptr;
        CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void*>(array.ref)), item.ref);
    }
}

// from_chars takes a leading '-' but not '+', so the '+' is stripped first and "+42" gives 42. A
// value beyond the signed 64-bit range gets its own message.
CFTypeRef XMLPropertyListReader::parseInteger(const std::string& text) {
    std::string_view t = trimmed(text);
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    SInt64 v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) {
        fail(r.ec == std::errc::result_out_of_range ? "integer out of range" : "malformed integer");
        return nullptr;
    }
    return new CFOpaqueNumber(kCFNumberSInt64Type, false, v, 0);
}

// The special spellings must match exactly, in lower case. Anything else goes through from_chars
// after the same '+' strip, and every result is stored as a 64-bit float.
CFTypeRef XMLPropertyListReader::parseReal(const std::string& text) {
    std::string_view t = trimmed(text);
    double d = 0;
    if (t == "nan" || t == "+nan" || t == "-nan") {
        d = std::numeric_limits<double>::quiet_NaN();
    } else if (t == "inf" || t == "+inf" || t == "infinity" || t == "+infinity") {
        d = std::numeric_limits<double>::infinity();
    } else if (t == "-inf" || t == "-infinity") {
        d = -std::numeric_limits<double>::infinity();
    } else {
        if (!t.empty() && t.front() == '+')
            t.remove_prefix(1);
        const auto r = std::from_chars(t.data(), t.data() + t.size(), d);
        if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) {
            fail("malformed real number");
            return nullptr;
        }
    }
    return new CFOpaqueNumber(kCFNumberFloat64Type, true, 0, d);
}

// Whitespace is skipped anywhere, so line-wrapped data reads back; '=' may appear only after the
// last data character.
CFTypeRef XMLPropertyListReader::parseData(const std::string& text) {
    std::vector<UInt8> bytes;
    uint32_t bits = 0;
    int count = 0;
    int padding = 0;
    for (char c : text) {
        if (isSpace(c))
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = base64Value(c);
        if (v < 0 || padding > 0) {
            fail("malformed base64 data");
            return nullptr;
        }
        // Each character adds 6 bits, and four characters (24 bits) make three bytes. For "TWFu"
        // the values 19, 22, 5 and 46 form 0x4D616E, the bytes 'M', 'a' and 'n'.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            bytes.push_back(static_cast<UInt8>(bits >> 16));
            bytes.push_back(static_cast<UInt8>(bits >> 8));
            bytes.push_back(static_cast<UInt8>(bits));
            bits = 0;
            count = 0;
        }
    }
    // What is left must be the start of a group that the padding completes.
    if (count == 1 || (count > 0 && count + padding != 4) || (count == 0 && padding != 0) || padding > 2) {
        fail("malformed base64 data");
        return nullptr;
    }
    // A tail of two characters holds 12 bits, 8 of them data; a tail of three holds 18 bits, 16 of
    // them data. "TWE=" leaves 19, 22 and 4, which give 'M' and 'a'.
    if (count == 2) {
        bytes.push_back(static_cast<UInt8>(bits >> 4));
    } else if (count == 3) {
        bytes.push_back(static_cast<UInt8>(bits >> 10));
        bytes.push_back(static_cast<UInt8>(bits >> 2));
    }
    return new CFOpaqueData(std::move(bytes));
}

} // namespace cfimpl
