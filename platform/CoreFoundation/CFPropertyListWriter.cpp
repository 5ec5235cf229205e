// Writes the text form of property lists (see CFPropertyList.h).
#include "CFInternal.h"

#include <charconv>
#include <cmath>

namespace {

// Deeper nesting is refused: it is either a container that holds itself or nothing a reader accepts.
constexpr int maxDepth = 512;

class Writer {
public:
    Writer(std::string& out, std::string& error)
        : out_(out)
        , error_(error) {}

    bool write(CFTypeRef value, int depth) {
        if (depth > maxDepth)
            return fail("property list nested too deeply");
        if (!value)
            return fail("property list holds a null value");
        switch (CFGetTypeID(value)) {
        case cfimpl::StringType:
            writeString(static_cast<CFStringRef>(value)->utf8);
            return true;
        case cfimpl::NumberType:
            writeNumber(static_cast<CFNumberRef>(value));
            return true;
        case cfimpl::BooleanType:
            out_ += static_cast<CFBooleanRef>(value)->value ? "true" : "false";
            return true;
        case cfimpl::DataType:
            writeData(static_cast<CFDataRef>(value)->bytes);
            return true;
        case cfimpl::ArrayType:
            return writeArray(static_cast<CFArrayRef>(value), depth);
        case cfimpl::DictionaryType:
            return writeDictionary(static_cast<CFDictionaryRef>(value), depth);
        default:
            return fail("property list holds a value that is not a property-list type");
        }
    }

private:
    bool fail(const char* why) {
        error_ = why;
        return false;
    }

    void indent(int depth) { out_.append(static_cast<size_t>(depth) * 2, ' '); }

    void writeString(const std::string& s) {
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

    void writeNumber(CFNumberRef n) {
        char buffer[64];
        if (!n->isFloat) {
            auto r = std::to_chars(buffer, buffer + sizeof buffer, n->integerValue);
            out_.append(buffer, r.ptr);
            return;
        }
        const double d = n->realValue;
        if (std::isnan(d)) {
            out_ += "nan";
        } else if (std::isinf(d)) {
            out_ += d > 0 ? "+inf" : "-inf";
        } else {
            // The shortest text that reads back to the same double; a ".0" keeps it a real.
            auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
            std::string text(buffer, r.ptr);
            if (text.find_first_of(".e") == std::string::npos)
                text += ".0";
            out_ += text;
        }
    }

    void writeData(const std::vector<UInt8>& bytes) {
        static const char hex[] = "0123456789abcdef";
        out_ += '<';
        for (UInt8 b : bytes) {
            out_ += hex[b >> 4];
            out_ += hex[b & 0xF];
        }
        out_ += '>';
    }

    bool writeArray(CFArrayRef array, int depth) {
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

    bool writeDictionary(CFDictionaryRef dict, int depth) {
        if (dict->entries.empty()) {
            out_ += "{}";
            return true;
        }
        out_ += "{\n";
        for (const auto& e : dict->entries) {
            if (CFGetTypeID(e.key) != cfimpl::StringType)
                return fail("property list has a dictionary key that is not a string");
            indent(depth + 1);
            writeString(static_cast<CFStringRef>(e.key)->utf8);
            out_ += " = ";
            if (!write(e.value, depth + 1))
                return false;
            out_ += ";\n";
        }
        indent(depth);
        out_ += '}';
        return true;
    }

    std::string& out_;
    std::string& error_;
};

} // namespace

bool cfimpl::writePropertyList(CFPropertyListRef plist, std::string& out, std::string& error) {
    out.clear();
    Writer writer(out, error);
    if (!writer.write(plist, 0))
        return false;
    out += '\n';
    return true;
}
