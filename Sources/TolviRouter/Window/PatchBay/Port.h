// One end of a cable on screen: the port dot of an input card or the port of an output card.
#pragma once

#include "Look/Hashing.h"

#include <Uuid.h>

namespace router {

struct Port {
    enum class Kind { source, output };

    Kind kind = Kind::source;
    audiocore::Uuid id;

    static Port source(const audiocore::Uuid& id) { return {Kind::source, id}; }
    static Port output(const audiocore::Uuid& id) { return {Kind::output, id}; }

    friend bool operator==(const Port&, const Port&) = default;
};

} // namespace router

template <>
struct std::hash<router::Port> {
    std::size_t operator()(const router::Port& port) const noexcept {
        std::size_t seed = 0;
        router::combineHash(seed, port.kind == router::Port::Kind::source ? 0 : 1);
        router::combineHash(seed, port.id);
        return seed;
    }
};
