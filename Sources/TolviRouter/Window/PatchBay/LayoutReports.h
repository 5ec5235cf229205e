// What the cards report up to the patch bay after a layout pass: where every port sits and where every
// output card is, in the patch bay's coordinates. Several cards report; their reports are merged.
#pragma once

#include "PatchBay/Port.h"

#include <Uuid.h>

#include <QPointF>
#include <QRectF>

#include <unordered_map>

namespace router {

// Merges `next` into `value`, in the order the children report: a key both hold takes the later value;
// every other key of both stays.
template <class Map>
void mergeReport(Map& value, const Map& next) {
    for (const auto& [key, item] : next)
        value.insert_or_assign(key, item);
}

// The centre of every port.
struct PortPositions {
    using Value = std::unordered_map<Port, QPointF>;
    static void reduce(Value& value, const Value& next) { mergeReport(value, next); }
};

// The frame of every output card, by output identifier.
struct OutputFrames {
    using Value = std::unordered_map<audiocore::Uuid, QRectF>;
    static void reduce(Value& value, const Value& next) { mergeReport(value, next); }
};

} // namespace router
