// Writes property lists in the platform's XML format (see CFPropertyList.h).
#include "CFPropertyListWriter.h"

#include <cmath>

namespace {

// Turns each leaf and container into XML elements, one per line, indented with one tab for each
// level of depth.
class XMLWriter final : public cfimpl::PropertyListWriter {
public:
    using PropertyListWriter::PropertyListWriter;

private:
    void indent(int depth) { out_.append(static_cast<size_t>(depth), '\t'); }

    // Strings and keys both go through here, and an empty text gives "<string></string>".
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
                // A carriage return becomes "&#13;", for example, which the reader decodes without
                // its line-end translation. Quotes need no escaping because text never sits in an
                // attribute.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
                    out_ += "&#" + std::to_string(static_cast<int>(c)) + ';';
                else
                    out_ += c;
            }
        }
    }

    void writeString(const std::string& utf8, int depth) override {
        indent(depth);
        element("string", utf8);
    }

    void writeBoolean(bool value, int depth) override {
        indent(depth);
        out_ += value ? "<true/>\n" : "<false/>\n";
    }

    void writeNumber(CFNumberRef n, int depth) override {
        indent(depth);
        if (!n->isFloat) {
            out_ += "<integer>" + integerText(n->integerValue) + "</integer>\n";
            return;
        }
        const double d = n->realValue;
        // The spellings used for non-finite values are ones parseReal accepts, so these reals read
        // back as they were written.
        const std::string text = std::isnan(d)   ? "nan"
                                 : std::isinf(d) ? (d > 0 ? "+infinity" : "-infinity")
                                                 : shortest(d);
        out_ += "<real>" + text + "</real>\n";
    }

    void writeData(const std::vector<UInt8>& bytes, int depth) override {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        indent(depth);
        out_ += "<data>";
        // Writes standard base64 on a single line, with '=' in each 6-bit slot that has no byte.
        // The bytes "Ma" give "TWE=".
        for (size_t i = 0; i < bytes.size(); i += 3) {
            const uint32_t b0 = bytes[i];
            const uint32_t b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0;
            const uint32_t b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
            const uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
            out_ += alphabet[(triple >> 18) & 63];
            out_ += alphabet[(triple >> 12) & 63];
            out_ += i + 1 < bytes.size() ? alphabet[(triple >> 6) & 63] : '=';
            out_ += i + 2 < bytes.size() ? alphabet[triple & 63] : '=';
        }
        out_ += "</data>\n";
    }

    bool writeArray(CFArrayRef array, int depth) override {
        indent(depth);
        // An empty container is written as a single empty-element tag, which the reader turns back
        // into a new empty container.
        if (array->values.empty()) {
            out_ += "<array/>\n";
            return true;
        }
        out_ += "<array>\n";
        // The first value that fails stops the walk, leaving partial output that
        // writeXMLPropertyList then discards.
        for (const void* v : array->values)
            if (!write(v, depth + 1))
                return false;
        indent(depth);
        out_ += "</array>\n";
        return true;
    }

    bool writeDictionary(CFDictionaryRef dict, int depth) override {
        indent(depth);
        if (dict->entries.empty()) {
            out_ += "<dict/>\n";
            return true;
        }
        out_ += "<dict>\n";
        for (const auto& e : dict->entries) {
            // A key that is not a string ends the write with the error keyText sets. Entries are
            // written in the dictionary's stored order.
            const std::string* key = keyText(e.key);
            if (!key)
                return false;
            indent(depth + 1);
            element("key", *key);
            if (!write(e.value, depth + 1))
                return false;
        }
        indent(depth);
        out_ += "</dict>\n";
        return true;
    }
};

} // namespace

bool cfimpl::writeXMLPropertyList(CFPropertyListRef plist, std::string& out, std::string& error) {
    // The header and the opening <plist> come first. The root value is written at depth 0, so it
    // has no indent.
    out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    XMLWriter writer(out, error);
    if (!writer.write(plist, 0)) {
        // On failure no partial document is returned; the error text is the one the writer set.
        out.clear();
        return false;
    }
    out += "</plist>\n";
    return true;
}
