// Internal: the parser behind CFPropertyListCreateWithData.
#pragma once

#include "CFInternal.h"

#include <string_view>

namespace cfimpl {

class PropertyListReader {
public:
    // Containers always come out mutable: the stand-in's containers behave the same either way.
    PropertyListReader(const UInt8* bytes, size_t size);

    // A new property list (+1), or null with error() set.
    CFPropertyListRef read();
    const std::string& error() const { return error_; }

private:
    void fail(const std::string& why);
    void skipSpace();
    bool consume(char c);
    bool consumeWord(std::string_view word);
    CFTypeRef parseValue(int depth);
    CFTypeRef parseString();
    bool parseHex4(char32_t& unit);
    bool parseEscapedCodePoint(char32_t& cp);
    CFTypeRef parseData();
    CFTypeRef parseNumber();
    static CFTypeRef makeReal(double d);
    CFTypeRef parseArray(int depth);
    CFTypeRef parseDictionary(int depth);

    std::string_view text_;
    size_t pos_ = 0;
    std::string error_;
};

} // namespace cfimpl
