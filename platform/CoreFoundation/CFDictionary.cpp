/*
 * Implements dictionaries as a vector of Entry records kept in insertion order and searched
 * linearly by find. set is the one path that adds or replaces an entry, retaining through the
 * callbacks, and removeAt is the one path that drops an entry, releasing its key and value; the
 * destructor releases whatever remains. Each entry caches its key's hash, so find calls the equal
 * callback only when the hashes match. With null callbacks, keys and values are raw pointers:
 * nothing is retained or released, and a key's address serves as its hash.
 */
#include "CFInternal.h"

namespace {

using cfimpl::copyDescriptionCallBack;
using cfimpl::equalCallBack;
using cfimpl::releaseCallBack;
using cfimpl::retainCallBack;

CFHashCode hashCallBack(const void* value) {
    return CFHash(value);
}

// Keys that are strings are kept as immutable copies; ours are immutable already, so a retain will do.
const void* copyStringCallBack(CFAllocatorRef, const void* value) {
    return CFRetain(value);
}

} // namespace

extern "C" {
// Retains keys and compares them with CFEqual and CFHash, so two distinct string objects with the
// same text find the same entry.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {
    0, retainCallBack, releaseCallBack, copyDescriptionCallBack, equalCallBack, hashCallBack};
// Differs from the kCFType key callbacks only in its retain, which goes through
// copyStringCallBack.
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {
    0, copyStringCallBack, releaseCallBack, copyDescriptionCallBack, equalCallBack, hashCallBack};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, retainCallBack, releaseCallBack,
                                                                    copyDescriptionCallBack, equalCallBack};
}

// The callbacks are copied, and a null pointer leaves that whole set null.
CFOpaqueDictionary::CFOpaqueDictionary(const CFDictionaryKeyCallBacks* kcb,
                                       const CFDictionaryValueCallBacks* vcb)
    : Object(cfimpl::DictionaryType, false) {
    if (kcb)
        keyCallBacks = *kcb;
    if (vcb)
        valueCallBacks = *vcb;
}

CFOpaqueDictionary::~CFOpaqueDictionary() {
    for (const Entry& e : entries) {
        if (keyCallBacks.release)
            keyCallBacks.release(nullptr, e.key);
        if (valueCallBacks.release)
            valueCallBacks.release(nullptr, e.value);
    }
}

CFIndex CFOpaqueDictionary::find(const void* key) const {
    // With no hash callback, the key's address serves as its hash.
    const CFHashCode h = keyCallBacks.hash ? keyCallBacks.hash(key) : reinterpret_cast<CFHashCode>(key);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // A match is either the identical pointer, or an equal cached hash confirmed by the equal
        // callback; with no equal callback, only identical pointers match.
        if (e.key == key || (e.keyHash == h && keyCallBacks.equal && keyCallBacks.equal(e.key, key)))
            return static_cast<CFIndex>(i);
    }
    return -1;
}

void CFOpaqueDictionary::set(const void* key, const void* value) {
    // The new value is retained before the old one is released, so setting a key to the value it
    // already holds cannot free that value in between.
    const void* retainedValue = valueCallBacks.retain ? valueCallBacks.retain(nullptr, value) : value;
    const CFIndex at = find(key);
    // An existing key keeps its stored key pointer; the key argument is neither retained nor
    // stored.
    if (at >= 0) {
        Entry& e = entries[static_cast<size_t>(at)];
        if (valueCallBacks.release)
            valueCallBacks.release(nullptr, e.value);
        e.value = retainedValue;
        return;
    }
    const void* retainedKey = keyCallBacks.retain ? keyCallBacks.retain(nullptr, key) : key;
    const CFHashCode h = keyCallBacks.hash ? keyCallBacks.hash(key) : reinterpret_cast<CFHashCode>(key);
    // Appending keeps first-set order, which CFDictionaryGetKeysAndValues reports back.
    entries.push_back(Entry{retainedKey, retainedValue, h});
}

void CFOpaqueDictionary::removeAt(size_t index) {
    // The entry is copied and erased before its key and value are released, so the dictionary no
    // longer refers to them if a release frees them.
    const Entry e = entries[index];
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
    if (keyCallBacks.release)
        keyCallBacks.release(nullptr, e.key);
    if (valueCallBacks.release)
        valueCallBacks.release(nullptr, e.value);
}

// Order plays no part: the sizes must match and every key here must be found in other with an
// equal value. Keys are located with other's callbacks, and values are compared with this
// dictionary's equal callback.
bool CFOpaqueDictionary::equals(const Object& other) const {
    const auto& o = static_cast<const CFOpaqueDictionary&>(other);
    if (entries.size() != o.entries.size())
        return false;
    for (const Entry& e : entries) {
        const CFIndex at = o.find(e.key);
        if (at < 0)
            return false;
        const void* v = o.entries[static_cast<size_t>(at)].value;
        if (v != e.value && !(valueCallBacks.equal && valueCallBacks.equal(e.value, v)))
            return false;
    }
    return true;
}

extern "C" CFTypeID CFDictionaryGetTypeID(void) {
    return cfimpl::DictionaryType;
}

extern "C" CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values,
                                              CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks,
                                              const CFDictionaryValueCallBacks* valueCallBacks) {
    if (numValues < 0 || ((!keys || !values) && numValues > 0))
        return nullptr;
    auto* dict = new CFOpaqueDictionary(keyCallBacks, valueCallBacks);
    // Goes through set, so a later duplicate key replaces the earlier value and the count can be
    // lower than numValues.
    for (CFIndex i = 0; i < numValues; ++i)
        dict->set(keys[i], values[i]);
    return dict;
}

// Returns a new dictionary with the same callbacks, each key and value retained again.
extern "C" CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef theDict) {
    return CFDictionaryCreateMutableCopy(nullptr, 0, theDict);
}

extern "C" CFMutableDictionaryRef
CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity, const CFDictionaryKeyCallBacks* keyCallBacks,
                          const CFDictionaryValueCallBacks* valueCallBacks) {
    auto* dict = new CFOpaqueDictionary(keyCallBacks, valueCallBacks);
    if (capacity > 0)
        dict->entries.reserve(static_cast<size_t>(capacity));
    return dict;
}

// The capacity is ignored; the copy shares the source's callbacks and re-adds each entry through
// set, in the same order.
extern "C" CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex,
                                                                CFDictionaryRef theDict) {
    if (!theDict)
        return nullptr;
    auto* dict = new CFOpaqueDictionary(&theDict->keyCallBacks, &theDict->valueCallBacks);
    for (const auto& e : theDict->entries)
        dict->set(e.key, e.value);
    return dict;
}

extern "C" CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
    return theDict ? static_cast<CFIndex>(theDict->entries.size()) : 0;
}

extern "C" const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
    const void* value = nullptr;
    // A stored null value and an absent key both give null here; use CFDictionaryGetValueIfPresent
    // to tell them apart.
    CFDictionaryGetValueIfPresent(theDict, key, &value);
    return value;
}

extern "C" Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void* key,
                                                 const void** value) {
    const CFIndex at = theDict ? theDict->find(key) : -1;
    if (at < 0)
        return false;
    // value may be null to test for presence only, and it is left untouched when the key is
    // absent.
    if (value)
        *value = theDict->entries[static_cast<size_t>(at)].value;
    return true;
}

extern "C" Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key) {
    return theDict && theDict->find(key) >= 0;
}

extern "C" void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys,
                                             const void** values) {
    if (!theDict)
        return;
    // The caller's arrays must hold at least GetCount pointers, since nothing here bounds the
    // writes.
    for (size_t i = 0; i < theDict->entries.size(); ++i) {
        if (keys)
            keys[i] = theDict->entries[i].key;
        if (values)
            values[i] = theDict->entries[i].value;
    }
}

extern "C" void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
    if (theDict)
        theDict->set(key, value);
}

extern "C" void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key) {
    const CFIndex at = theDict ? theDict->find(key) : -1;
    if (at >= 0)
        theDict->removeAt(static_cast<size_t>(at));
}

extern "C" void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict) {
    // Removes from the back, so no erase shifts other entries; entries are released in reverse
    // insertion order.
    while (theDict && !theDict->entries.empty())
        theDict->removeAt(theDict->entries.size() - 1);
}
