// What the patch bay collects from its cards after a layout pass: where every port sits and where every
// output card is, in the patch bay's coordinates.
#pragma once

#include "PatchBay/Port.h"

#include <Uuid.h>

#include <QPointF>
#include <QRectF>

#include <unordered_map>

namespace router {

// The centre of every port.
struct PortPositions {
    using Value = std::unordered_map<Port, QPointF>;
};

// The frame of every output card, by output identifier.
struct OutputFrames {
    using Value = std::unordered_map<audiocore::Uuid, QRectF>;
};

} // namespace router
