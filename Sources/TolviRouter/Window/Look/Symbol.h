// The window's symbols: every symbol name the window and the menu-bar item use comes from the desktop's
// icon theme through one table of names. Where the theme has no icon that fits, or lacks the one named,
// the symbol is drawn, so that no control is ever blank. Symbols are tinted in the colour they are shown in.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace router {

class Symbol {
public:
    // Every symbol name the window uses, e.g. "mic.fill", "speaker.slash.fill".
    static const QStringList& names();
    // The freedesktop icon name that stands for `name`; empty when the theme has none that fits.
    static QString themeName(const QString& name);
    // Whether the icon theme in use supplies `name` (otherwise it is drawn).
    static bool fromTheme(const QString& name);

    // The side of the square a symbol takes when it is set at a font size of `points`.
    static qreal side(qreal points);
    // Paints `name` into the largest square centred in `rect`, tinted with `color`, sharp at the
    // painter's device pixel ratio. Unknown names draw a neutral rounded square.
    static void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);
    // The same as a picture `side` device-independent pixels square at `devicePixelRatio`; cached.
    static QPixmap pixmap(const QString& name, qreal side, const QColor& color, qreal devicePixelRatio);
    // The symbol as an icon for places the window does not paint itself (the menu-bar item): drawn at
    // whatever size is asked for, in the desktop's text colour at that moment, so that it follows a
    // switch between light and dark. A null icon for a name the window does not know.
    static QIcon icon(const QString& name);
    // The drawn form alone, whatever the theme has.
    static void paintDrawn(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);
};

} // namespace router
