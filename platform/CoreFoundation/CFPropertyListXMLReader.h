// Internal: the parser of the platform's XML property-list format, behind CFPropertyListCreateWithData.
#pragma once

#include "CFInternal.h"

#include <string_view>

namespace cfimpl {

class XMLPropertyListReader {
public:
    XMLPropertyListReader(const UInt8* bytes, size_t size);

    // Whether the bytes begin as an XML document does (after an optional byte-order mark and space).
    static bool looksLikeXML(const UInt8* bytes, size_t size);

    // A new property list (+1), containers mutable, or null with error() set.
    CFPropertyListRef read();
    const std::string& error() const { return error_; }

private:
    struct Tag {
        std::string name;
        bool closing = false;
        bool empty = false; // <name/>
    };

    void fail(const std::string& why);
    void skipMisc(); // space, comments and processing instructions
    bool readTag(Tag& tag);
    bool expectClose(const std::string& name);
    bool readText(const std::string& element, std::string& text); // up to </element>
    CFTypeRef parseValue(const Tag& tag, int depth);
    CFTypeRef parseDictionary(int depth);
    CFTypeRef parseArray(int depth);
    CFTypeRef parseInteger(const std::string& text);
    CFTypeRef parseReal(const std::string& text);
    CFTypeRef parseData(const std::string& text);

    std::string_view text_;
    size_t pos_ = 0;
    std::string error_;
};

} // namespace cfimpl
