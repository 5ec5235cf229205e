// A page with every building block of the window in typical states, to be looked at as a picture.
#pragma once

#include <QPalette>
#include <QPointF>
#include <QWidget>

#include <memory>
#include <utility>

namespace router::test {

std::unique_ptr<QWidget> makeGallery(const QPalette& palette);

// The gallery's strip of cables, the widget named "cables": cable `index` (0 to 7) runs between these
// points of the strip in cable colour `index`; cable 2 is muted and cable 5 selected.
inline constexpr int kMutedGalleryCable = 2;
inline constexpr int kSelectedGalleryCable = 5;
std::pair<QPointF, QPointF> galleryCableEnds(int index);

} // namespace router::test
