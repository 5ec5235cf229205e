// Writes the text form of property lists (see CFPropertyList.h).
#include "CFPropertyListWriter.h"

#include <charconv>
#include <cmath>

namespace cfimpl {

namespace {

// Deeper nesting is refused: it is either a container that holds itself or nothing a reader accepts.
constexpr int maxDepth = 512;

} // namespace

// Dispatches on the type ID. Leaf writers cannot fail, so only nesting, null values, bad keys and
// foreign types end the write. The depth check comes first, so even a null past the limit is
// reported as too deep.
bool PropertyListWriter::write(CFTypeRef value, int depth) {
    if (depth > maxDepth)
        return fail("property list nested too deeply");
    if (!value)
        return fail("property list holds a null value");
    switch (CFGetTypeID(value)) {
    case StringType:
        writeString(static_cast<CFStringRef>(value)->utf8, depth);
        return true;
    case NumberType:
        writeNumber(static_cast<CFNumberRef>(value), depth);
        return true;
    case BooleanType:
        writeBoolean(static_cast<CFBooleanRef>(value)->value, depth);
        return true;
    case DataType:
        writeData(static_cast<CFDataRef>(value)->bytes, depth);
        return true;
    case ArrayType:
        return writeArray(static_cast<CFArrayRef>(value), depth);
    case DictionaryType:
        return writeDictionary(static_cast<CFDictionaryRef>(value), depth);
    default:
        return fail("property list holds a value that is not a property-list type");
    }
}

// Unlike the reader, each call overwrites error_. It returns false so that callers can write
// return fail(...).
bool PropertyListWriter::fail(const char* why) {
    error_ = why;
    return false;
}

// Returns a pointer into the key's own UTF-8 text, valid for as long as the key is. A non-string
// key sets the error and yields null.
const std::string* PropertyListWriter::keyText(CFTypeRef key) {
    if (CFGetTypeID(key) != StringType) {
        fail("property list has a dictionary key that is not a string");
        return nullptr;
    }
    return &static_cast<CFStringRef>(key)->utf8;
}

std::string PropertyListWriter::shortest(double d) {
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, r.ptr);
}

// 32 bytes covers the longest SInt64, "-9223372036854775808", at 20 characters.
std::string PropertyListWriter::integerText(SInt64 v) {
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

} // namespace cfimpl

namespace {

// The older text form, for descriptions (CFCopyDescription).
class TextWriter final : public cfimpl::PropertyListWriter {
public:
    using PropertyListWriter::PropertyListWriter;

private:
    // Two spaces per nesting level, so depth 2 indents by four.
    void indent(int depth) { out_.append(static_cast<size_t>(depth) * 2, ' '); }

    void writeBoolean(bool value, int) override { out_ += value ? "true" : "false"; }

    void writeString(const std::string& s, int) override {
        static const char hex[] = "0123456789abcdef";
        out_ += '"';
        for (char c : s) {
            switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    out_ += "\\u00";
                    out_ += hex[(c >> 4) & 0xF];
                    out_ += hex[c & 0xF];
                } else {
                    out_ += c;
                }
            }
        }
        out_ += '"';
    }

    // Integers are written in plain decimal. NaN and infinities use exactly the words that
    // parseNumber checks for, so they read back as reals.
    void writeNumber(CFNumberRef n, int) override {
        if (!n->isFloat) {
            out_ += integerText(n->integerValue);
            return;
        }
        const double d = n->realValue;
        if (std::isnan(d)) {
            out_ += "nan";
        } else if (std::isinf(d)) {
            out_ += d > 0 ? "+inf" : "-inf";
        } else {
            // A ".0" keeps it a real.
            std::string text = shortest(d);
            // 2.0 comes back from shortest as "2" and is written as "2.0". "1e+21" already has an
            // 'e' and is left alone.
            if (text.find_first_of(".e") == std::string::npos)
                text += ".0";
            out_ += text;
        }
    }

    // Two lowercase digits per byte, with no spaces: bytes 0x0A 0x1B give "<0a1b>".
    void writeData(const std::vector<UInt8>& bytes, int) override {
        static const char hex[] = "0123456789abcdef";
        out_ += '<';
        for (UInt8 b : bytes) {
            out_ += hex[b >> 4];
            out_ += hex[b & 0xF];
        }
        out_ += '>';
    }

    // Items are separated by ",\n" and the last has none. The depth is passed on, so nested
    // containers indent their own contents and close at their own level.
    bool writeArray(CFArrayRef array, int depth) override {
        if (array->values.empty()) {
            out_ += "()";
            return true;
        }
        out_ += "(\n";
        for (size_t i = 0; i < array->values.size(); ++i) {
            indent(depth + 1);
            if (!write(array->values[i], depth + 1))
                return false;
            out_ += i + 1 < array->values.size() ? ",\n" : "\n";
        }
        indent(depth);
        out_ += ')';
        return true;
    }

    // Every entry ends in ";", as the reader requires. Keys go through writeString, so they get
    // the same escaping as values.
    bool writeDictionary(CFDictionaryRef dict, int depth) override {
        if (dict->entries.empty()) {
            out_ += "{}";
            return true;
        }
        out_ += "{\n";
        for (const auto& e : dict->entries) {
            const std::string* key = keyText(e.key);
            if (!key)
                return false;
            indent(depth + 1);
            writeString(*key, depth + 1);
            out_ += " = ";
            if (!write(e.value, depth + 1))
                return false;
            out_ += ";\n";
        }
        indent(depth);
        out_ += '}';
        return true;
    }
};

} // namespace

// Empties out before writing and adds a final line feed on success. On failure, error holds the
// writer's last message.
bool cfimpl::writePropertyList(CFPropertyListRef plist, std::string& out, std::string& error) {
    out.clear();
    TextWriter writer(out, error);
    if (!writer.write(plist, 0))
        return false;
    out += '\n';
    return true;
}
