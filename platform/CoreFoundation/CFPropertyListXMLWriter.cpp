// Writes property lists in the platform's XML format (see CFPropertyList.h).
#include "CFInternal.h"

#include <charconv>
#include <cmath>

namespace {

// Deeper nesting is refused: it is either a container that holds itself or nothing a reader accepts.
constexpr int maxDepth = 512;

class XMLWriter {
public:
    XMLWriter(std::string& out, std::string& error)
        : out_(out)
        , error_(error) {}

    bool write(CFTypeRef value, int depth) {
        if (depth > maxDepth)
            return fail("property list nested too deeply");
        if (!value)
            return fail("property list holds a null value");
        indent(depth);
        switch (CFGetTypeID(value)) {
        case cfimpl::StringType:
            element("string", static_cast<CFStringRef>(value)->utf8);
            return true;
        case cfimpl::NumberType:
            writeNumber(static_cast<CFNumberRef>(value));
            return true;
        case cfimpl::BooleanType:
            out_ += static_cast<CFBooleanRef>(value)->value ? "<true/>\n" : "<false/>\n";
            return true;
        case cfimpl::DataType:
            out_ += "<data>" + base64(static_cast<CFDataRef>(value)->bytes) + "</data>\n";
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

    void indent(int depth) { out_.append(static_cast<size_t>(depth), '\t'); }

    void element(const char* name, const std::string& text) {
        out_ += '<';
        out_ += name;
        out_ += '>';
        escape(text);
        out_ += "</";
        out_ += name;
        out_ += ">\n";
    }

    // Markup characters become entities. A carriage return and the other control characters become
    // character references, so that they read back as they were (a reader would turn a raw carriage
    // return into a line feed); strict XML readers refuse control characters other than tab, line feed
    // and carriage return in any form, as they refuse the platform's own files that hold them.
    void escape(const std::string& text) {
        for (char c : text) {
            switch (c) {
            case '&':
                out_ += "&amp;";
                break;
            case '<':
                out_ += "&lt;";
                break;
            case '>':
                out_ += "&gt;";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
                    out_ += "&#" + std::to_string(static_cast<int>(c)) + ';';
                else
                    out_ += c;
            }
        }
    }

    void writeNumber(CFNumberRef n) {
        char buffer[64];
        if (!n->isFloat) {
            auto r = std::to_chars(buffer, buffer + sizeof buffer, n->integerValue);
            out_ += "<integer>" + std::string(buffer, r.ptr) + "</integer>\n";
            return;
        }
        const double d = n->realValue;
        std::string text;
        if (std::isnan(d)) {
            text = "nan";
        } else if (std::isinf(d)) {
            text = d > 0 ? "+infinity" : "-infinity";
        } else {
            // The shortest text that reads back to the same double.
            auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
            text.assign(buffer, r.ptr);
        }
        out_ += "<real>" + text + "</real>\n";
    }

    static std::string base64(const std::vector<UInt8>& bytes) {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (size_t i = 0; i < bytes.size(); i += 3) {
            const uint32_t b0 = bytes[i];
            const uint32_t b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0;
            const uint32_t b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
            const uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
            out += alphabet[(triple >> 18) & 63];
            out += alphabet[(triple >> 12) & 63];
            out += i + 1 < bytes.size() ? alphabet[(triple >> 6) & 63] : '=';
            out += i + 2 < bytes.size() ? alphabet[triple & 63] : '=';
        }
        return out;
    }

    bool writeArray(CFArrayRef array, int depth) {
        if (array->values.empty()) {
            out_ += "<array/>\n";
            return true;
        }
        out_ += "<array>\n";
        for (const void* v : array->values)
            if (!write(v, depth + 1))
                return false;
        indent(depth);
        out_ += "</array>\n";
        return true;
    }

    bool writeDictionary(CFDictionaryRef dict, int depth) {
        if (dict->entries.empty()) {
            out_ += "<dict/>\n";
            return true;
        }
        out_ += "<dict>\n";
        for (const auto& e : dict->entries) {
            if (CFGetTypeID(e.key) != cfimpl::StringType)
                return fail("property list has a dictionary key that is not a string");
            indent(depth + 1);
            element("key", static_cast<CFStringRef>(e.key)->utf8);
            if (!write(e.value, depth + 1))
                return false;
        }
        indent(depth);
        out_ += "</dict>\n";
        return true;
    }

    std::string& out_;
    std::string& error_;
};

} // namespace

bool cfimpl::writeXMLPropertyList(CFPropertyListRef plist, std::string& out, std::string& error) {
    out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    XMLWriter writer(out, error);
    if (!writer.write(plist, 0)) {
        out.clear();
        return false;
    }
    out += "</plist>\n";
    return true;
}
