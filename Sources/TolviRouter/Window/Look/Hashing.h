// Folding several values into one hash, in order.
#pragma once

#include <cstddef>
#include <functional>

namespace router {

// Mixes `value`'s hash into `seed`; the order of the calls matters, so (a, b) and (b, a) differ.
template <class T>
void combineHash(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace router
