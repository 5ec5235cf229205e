/*
 * Holds the cable palette in one static table made on first use, and maps colour indices onto it.
 */
#include "Look/CableColors.h"

namespace router {

const std::array<QColor, 8>& cableColors() {
    static const std::array<QColor, 8> colors{
        QColor::fromRgbF(0.55f, 0.40f, 1.00f), QColor::fromRgbF(1.00f, 0.55f, 0.20f),
        QColor::fromRgbF(0.20f, 0.80f, 0.70f), QColor::fromRgbF(1.00f, 0.35f, 0.55f),
        QColor::fromRgbF(0.30f, 0.60f, 1.00f), QColor::fromRgbF(0.60f, 0.85f, 0.25f),
        QColor::fromRgbF(1.00f, 0.80f, 0.20f), QColor::fromRgbF(0.85f, 0.45f, 0.95f),
    };
    return colors;
}

QColor cableColor(int index) {
    // Index 9 gives entry 1; negatives go to 0 first, as % would keep their sign.
    return cableColors()[index < 0 ? 0 : index % 8];
}

} // namespace router
