// The router window's look in one place: its fonts, its colours and how they follow the desktop palette.
// Sizes are device-independent pixels, so a point of the design is one pixel at a ratio of 1 and two at 2.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QApplication;

namespace router {

class Theme {
public:
    // Makes the application draw with the window's font, widget style and icon theme. Call once, right
    // after the QApplication exists and before any window is made.
    static void install(QApplication& app);

    // The family every text of the window is set in; installed with the program so that text measures
    // the same on every machine.
    static QString family();

    static QFont body();        // 13, regular: card titles' base, list rows
    static QFont bodyMedium();  // 13, medium: card titles
    static QFont headline();    // 13, semibold: the window title, section headings
    static QFont callout();     // 12: banners, placeholders, explanations
    static QFont caption();     // 10: subtitles, hints, percent labels
    static QFont captionBold(); // 10, bold: labels on cables and capsules
    static QFont title2();      // 17: sheet titles
    // Any other size and weight of the same family, e.g. for a symbol-only control.
    static QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);

    // The colours texts and symbols are drawn in, by role. Views keep the role rather than the colour, so
    // that they follow the palette when it changes between light and dark.
    enum class Tone { primary, secondary, tertiary, accent, red, orange, green };
    static QColor color(const QPalette& palette, Tone tone);

    // Whether a palette is a dark one; some system colours have a lighter variant there.
    static bool isDark(const QPalette& palette);

    static QColor accent(const QPalette& palette);
    // The primary text colour, optionally faded (the meters' tracks use 0.08, chips 0.07).
    static QColor primary(const QPalette& palette, qreal opacity = 1.0);
    static QColor secondaryLabel(const QPalette& palette);
    static QColor tertiaryLabel(const QPalette& palette);
    static QColor red(const QPalette& palette);
    static QColor orange(const QPalette& palette);
    static QColor green(const QPalette& palette);
    // What every input and output card is filled with, and the line around it.
    static QColor cardBackground(const QPalette& palette);
    static QColor cardBorder(const QPalette& palette);
    static QColor windowBackground(const QPalette& palette);

    // Whether focus that arrived for `reason` is shown with a ring: only when the keyboard moved it, not
    // when a window became active or a click landed.
    static bool showsFocusRing(Qt::FocusReason reason);

    // `color` with its alpha multiplied by `opacity`.
    static QColor faded(QColor color, qreal opacity);
    // `over` painted at its alpha onto the opaque `under`: for views that paint their own backdrop.
    static QColor blend(const QColor& under, const QColor& over);
};

} // namespace router
