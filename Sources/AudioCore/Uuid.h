// The identity of a source or an output: a random (version 4) UUID that the engine creates and every
// caller addresses it by.
#pragma once

#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace audiocore {

class Uuid {
public:
    // The nil UUID (all zeros).
    Uuid() = default;
    explicit Uuid(const std::array<uint8_t, 16>& bytes)
        : bytes_(bytes) {}

    // A new random UUID.
    static Uuid random();
    // Parses the standard text form (8-4-4-4-12 hexadecimal digits, either case); none for other text.
    static std::optional<Uuid> fromString(std::string_view text);

    // The standard text form in upper case, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string string() const;
    const std::array<uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const Uuid& a, const Uuid& b) {
        return a.high() == b.high() && a.low() == b.low();
    }
    // Byte order, as the text form sorts; compared as two big-endian words because the mixer looks ids
    // up in every block.
    friend std::strong_ordering operator<=>(const Uuid& a, const Uuid& b) {
        if (const auto order = a.high() <=> b.high(); order != 0) {
            return order;
        }
        return a.low() <=> b.low();
    }

private:
    uint64_t word(std::size_t at) const {
        uint64_t value = 0;
        std::memcpy(&value, bytes_.data() + at, sizeof value);
        return std::endian::native == std::endian::little ? __builtin_bswap64(value) : value;
    }
    uint64_t high() const { return word(0); }
    uint64_t low() const { return word(8); }

    std::array<uint8_t, 16> bytes_{};
};

} // namespace audiocore

template <>
struct std::hash<audiocore::Uuid> {
    std::size_t operator()(const audiocore::Uuid& id) const noexcept;
};
