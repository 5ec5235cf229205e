// Internal: what the writers of both property-list formats share: the walk over a value, which refuses
// what is not a property list (a null value, another type, a key that is not a string, a container that
// holds itself), and the shortest text of a real number. Each format writes the leaves and containers.
#pragma once

#include "CFInternal.h"

#include <string>

namespace cfimpl {

class PropertyListWriter {
public:
    PropertyListWriter(std::string& out, std::string& error)
        : out_(out)
        , error_(error) {}
    virtual ~PropertyListWriter() = default;

    // False, with the error set, when the value is not a property list.
    bool write(CFTypeRef value, int depth);

protected:
    virtual void writeString(const std::string& utf8, int depth) = 0;
    virtual void writeNumber(CFNumberRef number, int depth) = 0;
    virtual void writeBoolean(bool value, int depth) = 0;
    virtual void writeData(const std::vector<UInt8>& bytes, int depth) = 0;
    // Each calls write() for its values (and writeKey() for a dictionary's keys).
    virtual bool writeArray(CFArrayRef array, int depth) = 0;
    virtual bool writeDictionary(CFDictionaryRef dict, int depth) = 0;

    bool fail(const char* why);
    // The key of a dictionary entry, or null with the error set when it is not a string.
    const std::string* keyText(CFTypeRef key);
    // The shortest text that reads back to the same finite double.
    static std::string shortest(double d);
    static std::string integerText(SInt64 v);

    std::string& out_;
    std::string& error_;
};

} // namespace cfimpl
