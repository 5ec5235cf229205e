// C++ helpers over the CoreFoundation stand-in: an owning reference and string conversions.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace cf {

// Owns one reference to a CoreFoundation object. Constructed from a Create/Copy result it adopts that
// +1 reference; Ref::retain() makes an owner of a borrowed (Get) reference. Copying retains, moving
// transfers, destruction releases.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T adopted) noexcept
        : ref_(adopted) {}
    static Ref retain(T borrowed) {
        if (borrowed)
            CFRetain(borrowed);
        return Ref(borrowed);
    }

    Ref(const Ref& other)
        : ref_(other.ref_) {
        if (ref_)
            CFRetain(ref_);
    }
    Ref(Ref&& other) noexcept
        : ref_(std::exchange(other.ref_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(ref_, other.ref_);
        return *this;
    }
    ~Ref() {
        if (ref_)
            CFRelease(ref_);
    }

    T get() const noexcept { return ref_; }
    explicit operator bool() const noexcept { return ref_ != nullptr; }
    // Gives up ownership: the caller now owns the +1 reference.
    [[nodiscard]] T release() noexcept { return std::exchange(ref_, nullptr); }
    // Adopts a new +1 reference, releasing the old one.
    void reset(T adopted = nullptr) noexcept { Ref(adopted).swap(*this); }
    void swap(Ref& other) noexcept { std::swap(ref_, other.ref_); }

private:
    T ref_ = nullptr;
};

// The UTF-8 text of a string; nullopt for null. Embedded zero bytes are kept.
inline std::optional<std::string> toString(CFStringRef s) {
    if (!s)
        return std::nullopt;
    const CFIndex length = CFStringGetLength(s);
    CFIndex used = 0;
    CFStringGetBytes(s, CFRange{0, length}, kCFStringEncodingUTF8, 0, false, nullptr, 0, &used);
    std::string text(static_cast<size_t>(used), '\0');
    CFStringGetBytes(s, CFRange{0, length}, kCFStringEncodingUTF8, 0, false,
                     reinterpret_cast<UInt8*>(text.data()), used, &used);
    text.resize(static_cast<size_t>(used));
    return text;
}

// A new string from UTF-8 text; empty (null) when the text is not valid UTF-8.
inline Ref<CFStringRef> string(std::string_view utf8) {
    return Ref<CFStringRef>(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(utf8.data()),
                                                    static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8,
                                                    false));
}

} // namespace cf
