// The application's own icon: a small patch bay (three inputs cabled to two outputs in the window's cable
// colours) on a graphite tile with continuous corners. It is drawn, not loaded, so it is sharp at every
// size and pixel ratio; the program sets it as its window icon, and the welcome guide shows it.
#pragma once

#include <QIcon>
#include <QRectF>

class QPainter;

namespace router {

class ApplicationIcon {
public:
    // The icon, drawn afresh at whatever size and pixel ratio it is asked for.
    static QIcon icon();
    // The icon the application shows: the one it was given as its window icon, else icon().
    static QIcon current();
    // Paints the icon into the square centred in `rect`. The tile leaves a twentieth of the side free
    // around it for its shadow, as desktop icons do.
    static void paint(QPainter& painter, const QRectF& rect);
};

} // namespace router
