/*
 * Implements the array functions over CFOpaqueArray, which is a vector of pointers plus a copy of
 * the caller's callbacks. Every value that enters the vector passes through retainValue, and every
 * value that leaves it passes through releaseValue, so the array's references balance whatever the
 * callbacks are; null callbacks turn both into no-ops. Reads check the array and the index and
 * return null, 0 or false on bad input. Removals take the value out of the vector before releasing
 * it.
 */
#include "CFInternal.h"

#include <algorithm>

namespace {

using cfimpl::copyDescriptionCallBack;
using cfimpl::equalCallBack;
using cfimpl::releaseCallBack;
using cfimpl::retainCallBack;

// True only for a non-null array with 0 <= idx < count; with 3 values, idx 3 fails here even
// though CFArraySetValueAtIndex accepts it as an append.
bool validIndex(CFArrayRef array, CFIndex idx) {
    return array && idx >= 0 && idx < static_cast<CFIndex>(array->values.size());
}

} // namespace

// Makes an array hold CF objects: retain and release go through CFRetain and CFRelease, and
// comparison goes through CFEqual.
extern "C" const CFArrayCallBacks kCFTypeArrayCallBacks = {0, retainCallBack, releaseCallBack,
                                                           copyDescriptionCallBack, equalCallBack};

// The callbacks are copied into the array, so the caller's struct need not outlive it; a null cb
// leaves every callback null and values are kept as raw pointers.
CFOpaqueArray::CFOpaqueArray(const CFArrayCallBacks* cb)
    : Object(cfimpl::ArrayType, false) {
    if (cb)
        callBacks = *cb;
}

// Releases each remaining value once, matching the retain made when it was stored.
CFOpaqueArray::~CFOpaqueArray() {
    for (const void* v : values)
        releaseValue(v);
}

// The retain callback's result, not value itself, is what gets stored; the allocator argument is
// always null.
const void* CFOpaqueArray::retainValue(const void* value) const {
    return callBacks.retain ? callBacks.retain(nullptr, value) : value;
}

void CFOpaqueArray::releaseValue(const void* value) const {
    if (callBacks.release)
        callBacks.release(nullptr, value);
}

// Identical pointers are equal before the callback is consulted, so with no equal callback only
// identical pointers match.
bool CFOpaqueArray::valuesEqual(const void* a, const void* b) const {
    return a == b || (callBacks.equal && callBacks.equal(a, b));
}

// Ordered, position-by-position comparison using this array's equal callback; the static cast
// relies on CFEqual having already checked that both objects have the same type.
bool CFOpaqueArray::equals(const Object& other) const {
    const auto& o = static_cast<const CFOpaqueArray&>(other);
    if (values.size() != o.values.size())
        return false;
    for (size_t i = 0; i < values.size(); ++i)
        if (!valuesEqual(values[i], o.values[i]))
            return false;
    return true;
}

extern "C" CFTypeID CFArrayGetTypeID(void) {
    return cfimpl::ArrayType;
}

extern "C" CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues,
                                    const CFArrayCallBacks* callBacks) {
    // A negative count gives null, and null values is accepted only when numValues is 0.
    if (numValues < 0 || (!values && numValues > 0))
        return nullptr;
    auto* array = new CFOpaqueArray(callBacks);
    array->values.reserve(static_cast<size_t>(numValues));
    for (CFIndex i = 0; i < numValues; ++i)
        array->values.push_back(array->retainValue(values[i]));
    return array;
}

// The copy is built by CreateMutableCopy, so it carries the same callbacks and retains each value
// again.
extern "C" CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef theArray) {
    return CFArrayCreateMutableCopy(nullptr, 0, theArray);
}

extern "C" CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                  const CFArrayCallBacks* callBacks) {
    auto* array = new CFOpaqueArray(callBacks);
    if (capacity > 0)
        array->values.reserve(static_cast<size_t>(capacity));
    return array;
}

extern "C" CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFArrayRef theArray) {
    if (!theArray)
        return nullptr;
    auto* array = new CFOpaqueArray(&theArray->callBacks);
    // Capacity can only raise the reservation: 2 values with capacity 10 reserve 10, while
    // capacity -1 reserves 2.
    array->values.reserve(
        std::max(theArray->values.size(), static_cast<size_t>(std::max<CFIndex>(capacity, 0))));
    for (const void* v : theArray->values)
        array->values.push_back(array->retainValue(v));
    return array;
}

extern "C" CFIndex CFArrayGetCount(CFArrayRef theArray) {
    return theArray ? static_cast<CFIndex>(theArray->values.size()) : 0;
}

extern "C" const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
    return validIndex(theArray, idx) ? theArray->values[static_cast<size_t>(idx)] : nullptr;
}

extern "C" Boolean CFArrayContainsValue(CFArrayRef theArray, CFRange range, const void* value) {
    if (!theArray || range.location < 0 || range.length < 0)
        return false;
    // The range is clipped to the count: with 4 values, range {2, 10} checks indices 2 and 3, and
    // a location past the end checks none.
    const CFIndex end = std::min<CFIndex>(range.location + range.length, CFArrayGetCount(theArray));
    for (CFIndex i = range.location; i < end; ++i)
        if (theArray->valuesEqual(theArray->values[static_cast<size_t>(i)], value))
            return true;
    return false;
}

extern "C" void CFArrayAppendValue(CFMutableArrayRef theArray, const void* value) {
    if (theArray)
        theArray->values.push_back(theArray->retainValue(value));
}

// idx may equal the count, which appends; any idx outside 0..count does nothing and the value is
// not retained.
extern "C" void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value) {
    if (!theArray || idx < 0 || idx > CFArrayGetCount(theArray))
        return;
    theArray->values.insert(theArray->values.begin() + idx, theArray->retainValue(value));
}

extern "C" void CFArraySetValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value) {
    // Setting one past the end grows the array by appending; for a null array the count is 0 and
    // the append ignores the null.
    if (idx == CFArrayGetCount(theArray)) {
        CFArrayAppendValue(theArray, value);
        return;
    }
    if (!validIndex(theArray, idx))
        return;
    // Retain before release: the new value may be the old one.
    const void* retained = theArray->retainValue(value);
    theArray->releaseValue(theArray->values[static_cast<size_t>(idx)]);
    theArray->values[static_cast<size_t>(idx)] = retained;
}

extern "C" void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx) {
    if (!validIndex(theArray, idx))
        return;
    const void* old = theArray->values[static_cast<size_t>(idx)];
    theArray->values.erase(theArray->values.begin() + idx);
    // Erased first, so the vector no longer holds the pointer when a release callback may free it.
    theArray->releaseValue(old);
}

extern "C" void CFArrayRemoveAllValues(CFMutableArrayRef theArray) {
    if (!theArray)
        return;
    // Swapping empties the array before any release runs, so the callbacks see an array that is
    // already empty.
    std::vector<const void*> old;
    old.swap(theArray->values);
    for (const void* v : old)
        theArray->releaseValue(v);
}
