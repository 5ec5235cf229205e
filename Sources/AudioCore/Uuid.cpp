/*
 * Makes, parses and prints the 16-byte ids declared in Uuid.h, and hashes them for unordered
 * containers. random() fills every byte from one shared 64-bit generator, then forces the version
 * and variant bits. fromString() and string() convert between the bytes and the 36-character
 * dashed hexadecimal form, so string() output always parses back to the same bytes.
 */
#include "Uuid.h"

#include <mutex>
#include <random>

namespace audiocore {

Uuid Uuid::random() {
    // One generator seeded once from the system's entropy; ids are made on control threads only, but
    // the mutex keeps two threads from ever drawing the same state.
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    std::array<uint8_t, 16> bytes{};
    {
        std::scoped_lock lock(mutex);
        const uint64_t high = generator();
        const uint64_t low = generator();
        // Each 64-bit draw is split least significant byte first: high fills bytes 0 to 7 and low
        // fills bytes 8 to 15.
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<uint8_t>(high >> (8 * i));
            bytes[8 + i] = static_cast<uint8_t>(low >> (8 * i));
        }
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(bytes);
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isDashPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

std::optional<Uuid> Uuid::fromString(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    std::array<uint8_t, 16> bytes{};
    std::size_t byte = 0;
    // i walks the text and byte walks the output. The dash positions split the text into groups of
    // 8, 4, 4, 4 and 12 digits, all even, so a pair never straddles a dash, text[i + 1] stays in
    // range and the 32 digits fill exactly 16 bytes.
    for (std::size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[byte++] = static_cast<uint8_t>(high * 16 + low);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::string() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(digits[bytes_[i] >> 4]);
        text.push_back(digits[bytes_[i] & 0x0F]);
    }
    return text;
}

} // namespace audiocore

// A polynomial hash over the 16 bytes in order, base 131, wrapping on overflow; ids that compare
// equal have equal bytes and so equal hashes.
std::size_t std::hash<audiocore::Uuid>::operator()(const audiocore::Uuid& id) const noexcept {
    std::size_t value = 0;
    for (const uint8_t b : id.bytes()) {
        value = value * 131 + b;
    }
    return value;
}
