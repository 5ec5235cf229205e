// The eight colours that tell cables apart; a source keeps its colour index for as long as it exists.
#pragma once

#include <QColor>

#include <array>

namespace router {

// Opaque sRGB colours, in index order.
const std::array<QColor, 8>& cableColors();
// The colour of colour index `index`: entry (index mod 8); a negative index counts as 0.
QColor cableColor(int index);

} // namespace router
