/*
 * Turns a symbol name into a square tinted pixmap or icon. A name listed in themeNames may come
 * from the desktop's icon theme when that theme has a matching icon; otherwise, or when the caller
 * forbids the theme, it is drawn here in black on a 16 × 16 grid. Either way render then recolours
 * every pixel with the requested colour, keeping its alpha. pixmap caches results in QPixmapCache
 * keyed by name, theme, pixel size and colour, while paintDrawn always renders afresh, bypassing
 * theme and cache.
 */
#include "Look/Symbol.h"

#include "Look/PaintedIcon.h"
#include "Look/Theme.h"

#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <cmath>
#include <functional>

namespace router {

namespace {

// The one table from the window's symbol names to the freedesktop icon that means the same. An empty
// icon name means the theme has nothing that fits, and the symbol is always drawn.
const QHash<QString, QString>& themeNames() {
    // Symbol::icon accepts only names that are keys here and names() lists them, so a new symbol
    // needs an entry here, and a drawing in drawings() to look like itself rather than the
    // fallback square.
    static const QHash<QString, QString> table{
        {"plus", "list-add-symbolic"},
        {"questionmark.circle", ""},
        {"mic.fill", "audio-input-microphone-symbolic"},
        {"mic.slash.fill", "microphone-disabled-symbolic"},
        {"mic.badge.plus", ""},
        {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
        {"xmark.circle.fill", ""},
        {"xmark", "window-close-symbolic"},
        {"line.3.horizontal", "open-menu-symbolic"},
        {"arrow.counterclockwise", "object-rotate-left-symbolic"},
        {"speaker.slash.fill", "audio-volume-muted-symbolic"},
        {"speaker.wave.2.fill", "audio-volume-high-symbolic"},
        {"waveform", ""},
        {"app", ""}, // the theme's executable file icon does not read as "an app"
        {"desktopcomputer", "computer-symbolic"},
        {"checkmark.circle.fill", "emblem-default-symbolic"},
        {"ellipsis", "view-more-horizontal-symbolic"},
        {"record.circle", ""},
        {"record.circle.fill", "media-record-symbolic"},
        {"headphones", "audio-headphones-symbolic"},
        {"hifispeaker", "audio-speakers-symbolic"},
        {"pause.fill", "media-playback-pause-symbolic"},
        {"stop.fill", "media-playback-stop-symbolic"},
        {"point.3.connected.trianglepath.dotted", ""},
    };
    return table;
}

// ---- The drawn symbols, on a 16 × 16 grid, in black; the caller tints them. Parts that show the
// ground through (the cross in a filled circle) are cleared out of what is already drawn.

void fill(QPainter& p, const QPainterPath& path) {
    // Every drawing is black; only its alpha matters, since tint replaces the colour afterwards.
    p.fillPath(path, Qt::black);
}

void stroke(QPainter& p, const QPainterPath& path, qreal width, Qt::PenCapStyle cap = Qt::RoundCap) {
    p.strokePath(path, QPen(Qt::black, width, Qt::SolidLine, cap, Qt::RoundJoin));
}

void clearStroke(QPainter& p, const QPainterPath& path, qreal width) {
    p.save();
    // Clear composition erases whatever the pen covers down to transparent, cutting a gap into
    // shapes drawn earlier; save and restore keep that mode from reaching later strokes.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    stroke(p, path, width);
    p.restore();
}

void clearFill(QPainter& p, const QPainterPath& path) {
    p.save();
    // The same erasing for a filled area, such as the disc behind the badge's plus.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    fill(p, path);
    p.restore();
}

QPainterPath circle(QPointF centre, qreal radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath line(QPointF a, QPointF b) {
    QPainterPath path(a);
    path.lineTo(b);
    return path;
}

QPainterPath rounded(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void drawMic(QPainter& p) {
    fill(p, rounded({5.25, 1, 5.5, 9}, 2.75));
    QPainterPath stand;
    stand.moveTo(3.2, 7.2);
    // The cradle: a half circle from the left side down under the capsule to the right side, as Qt
    // sweeps positive angles counterclockwise as seen on screen.
    stand.arcTo(QRectF(3.2, 2.6, 9.6, 9.6), 180, 180);
    stroke(p, stand, 1.4);
    stroke(p, line({8, 12.4}, {8, 14.6}), 1.4);
    stroke(p, line({5.6, 14.6}, {10.4, 14.6}), 1.4);
}

QPainterPath speakerBody() {
    QPainterPath path;
    path.moveTo(1.5, 5.6);
    path.lineTo(4.4, 5.6);
    path.lineTo(8.2, 2.2);
    path.lineTo(8.2, 13.8);
    path.lineTo(4.4, 10.4);
    path.lineTo(1.5, 10.4);
    path.closeSubpath();
    return path;
}

void drawSpeaker(QPainter& p) {
    const QPainterPath body = speakerBody();
    fill(p, body);
    stroke(p, body, 1.0); // rounds the corners
}

void drawWaves(QPainter& p) {
    for (const qreal r : {3.4, 6.2}) {
        QPainterPath arc;
        const QRectF box(8.2 - r, 8 - r, 2 * r, 2 * r);
        // Each arc runs from 50° to -50° about the speaker's front edge at (8.2, 8), so both waves
        // open to the right.
        arc.arcMoveTo(box, 50);
        arc.arcTo(box, 50, -100);
        stroke(p, arc, 1.4);
    }
}

void drawSlash(QPainter& p) {
    const QPainterPath slash = line({2.2, 1.8}, {14.2, 13.8});
    // A wider clear stroke first cuts a gap around the slash so it stays apart from the microphone
    // beneath.
    clearStroke(p, slash, 3.6);
    stroke(p, slash, 1.5);
}

void drawArrowHead(QPainter& p, QPointF tip, QPointF direction, qreal size) {
    // The direction is normalised, so only its angle counts; the head's point lies 0.55 size ahead
    // of `tip`, its base 0.45 size behind and 1.2 size wide.
    const qreal len = std::hypot(direction.x(), direction.y());
    const QPointF d = direction / len;
    const QPointF n(-d.y(), d.x());
    QPainterPath head;
    head.moveTo(tip + d * size * 0.55);
    head.lineTo(tip - d * size * 0.45 + n * size * 0.6);
    head.lineTo(tip - d * size * 0.45 - n * size * 0.6);
    head.closeSubpath();
    fill(p, head);
}

using Drawing = std::function<void(QPainter&)>;

const QHash<QString, Drawing>& drawings() {
    static const QHash<QString, Drawing> table{
        {"plus",
         [](QPainter& p) {
             stroke(p, line({8, 2.5}, {8, 13.5}), 2);
             stroke(p, line({2.5, 8}, {13.5, 8}), 2);
         }},
        {"questionmark.circle",
         [](QPainter& p) {
             stroke(p, circle({8, 8}, 6.6), 1.4);
             QPainterPath hook;
             hook.moveTo(5.9, 6.4);
             hook.cubicTo(5.9, 4.9, 6.9, 4.2, 8, 4.2);
             hook.cubicTo(9.2, 4.2, 10.1, 5.0, 10.1, 6.1);
             hook.cubicTo(10.1, 7.6, 8, 7.7, 8, 9.4);
             stroke(p, hook, 1.5);
             fill(p, circle({8, 11.6}, 0.95));
         }},
        {"mic.fill", drawMic},
        {"mic.slash.fill",
         [](QPainter& p) {
             drawMic(p);
             drawSlash(p);
         }},
        {"mic.badge.plus",
         [](QPainter& p) {
             p.save();
             // Shrinks the microphone and moves it down and left, leaving the top right corner for
             // the badge.
             p.translate(-1.2, 1.6);
             p.scale(0.85, 0.85);
             drawMic(p);
             p.restore();
             // Clears a disc around the plus so it stands apart from the microphone.
             clearFill(p, circle({12, 4}, 4.2));
             stroke(p, line({12, 1.6}, {12, 6.4}), 1.5);
             stroke(p, line({9.6, 4}, {14.4, 4}), 1.5);
         }},
        {"exclamationmark.triangle.fill",
         [](QPainter& p) {
             QPainterPath triangle;
             triangle.moveTo(8, 2);
             triangle.lineTo(14.6, 14);
             triangle.lineTo(1.4, 14);
             triangle.closeSubpath();
             fill(p, triangle);
             // Stroking the filled triangle as well rounds its corners.
             stroke(p, triangle, 1.6);
             // The exclamation mark is cut out of the triangle, so the ground shows through it.
             clearStroke(p, line({8, 6.2}, {8, 9.6}), 1.6);
             clearFill(p, circle({8, 12}, 0.95));
         }},
        {"xmark.circle.fill",
         [](QPainter& p) {
             fill(p, circle({8, 8}, 7.2));
             clearStroke(p, line({5.4, 5.4}, {10.6, 10.6}), 1.7);
             clearStroke(p, line({10.6, 5.4}, {5.4, 10.6}), 1.7);
         }},
        {"xmark",
         [](QPainter& p) {
             stroke(p, line({3.5, 3.5}, {12.5, 12.5}), 2);
             stroke(p, line({12.5, 3.5}, {3.5, 12.5}), 2);
         }},
        {"line.3.horizontal",
         [](QPainter& p) {
             for (const qreal y : {4.0, 8.0, 12.0})
                 stroke(p, line({2.5, y}, {13.5, y}), 1.6);
         }},
        {"arrow.counterclockwise",
         [](QPainter& p) {
             const QRectF box(2.2, 2.7, 11.6, 11.6);
             QPainterPath arc;
             arc.arcMoveTo(box, 115);
             // Sweeps 290° clockwise from 115°, so the circle stops at 185° and leaves a 70° gap
             // on its upper left, where the arrowhead goes.
             arc.arcTo(box, 115, -290);
             stroke(p, arc, 1.5);
             const QPointF start = arc.pointAtPercent(0);
             // Counterclockwise travel at 115° points left and a little down.
             drawArrowHead(p, start + QPointF(-0.6, -0.3),
                           {-std::sin(115 * M_PI / 180), -std::cos(115 * M_PI / 180)}, 4.2);
         }},
        {"speaker.slash.fill",
         [](QPainter& p) {
             drawSpeaker(p);
             stroke(p, line({10.6, 5.6}, {15, 10.4}), 1.5);
             stroke(p, line({15, 5.6}, {10.6, 10.4}), 1.5);
         }},
        {"speaker.wave.2.fill",
         [](QPainter& p) {
             p.save();
             p.translate(-0.8, 0);
             drawSpeaker(p);
             drawWaves(p);
             p.restore();
         }},
        {"waveform",
         [](QPainter& p) {
             // Five bars centred on y = 8, 2.7 apart from x = 2.6, so the last stands at 13.4.
             const qreal heights[] = {4, 9.5, 13, 7, 3.5};
             for (int i = 0; i < 5; ++i) {
                 const qreal x = 2.6 + 2.7 * i;
                 stroke(p, line({x, 8 - heights[i] / 2}, {x, 8 + heights[i] / 2}), 1.6);
             }
         }},
        {"app",
         [](QPainter& p) {
             stroke(p, rounded({2.2, 2.2, 11.6, 11.6}, 3.2), 1.4);
         }},
        {"desktopcomputer",
         [](QPainter& p) {
             stroke(p, rounded({1.7, 2.2, 12.6, 8.6}, 1.6), 1.4);
             fill(p, rounded({6.8, 10.8, 2.4, 2.6}, 0.3));
             fill(p, rounded({4.6, 13.2, 6.8, 1.5}, 0.75));
         }},
        {"checkmark.circle.fill",
         [](QPainter& p) {
             fill(p, circle({8, 8}, 7.2));
             QPainterPath check;
             check.moveTo(4.8, 8.2);
             check.lineTo(7.0, 10.4);
             check.lineTo(11.2, 5.8);
             // The tick is cut out of the disc rather than drawn over it, so it shows the ground.
             clearStroke(p, check, 1.7);
         }},
        {"ellipsis",
         [](QPainter& p) {
             for (const qreal x : {3.2, 8.0, 12.8})
                 fill(p, circle({x, 8}, 1.45));
         }},
        {"record.circle",
         [](QPainter& p) {
             stroke(p, circle({8, 8}, 6.6), 1.4);
             fill(p, circle({8, 8}, 3.6));
         }},
        {"record.circle.fill",
         [](QPainter& p) {
             fill(p, circle({8, 8}, 7.2));
             // Clears a ring inside the disc, leaving a dot inside a rim.
             clearStroke(p, circle({8, 8}, 4.6), 1.2);
         }},
        {"headphones",
         [](QPainter& p) {
             QPainterPath band;
             const QRectF box(2.3, 2.2, 11.4, 11.4);
             band.arcMoveTo(box, 180);
             // Arc over the top from left to right, then down the right side; the second subpath
             // adds the matching left side.
             band.arcTo(box, 180, -180);
             band.lineTo(13.7, 10);
             band.moveTo(2.3, 7.9);
             band.lineTo(2.3, 10);
             stroke(p, band, 1.4);
             fill(p, rounded({1.3, 9, 3.6, 5.6}, 1.4));
             fill(p, rounded({11.1, 9, 3.6, 5.6}, 1.4));
         }},
        {"hifispeaker",
         [](QPainter& p) {
             stroke(p, rounded({3.4, 1.2, 9.2, 13.6}, 2), 1.4);
             fill(p, circle({8, 4.6}, 1.3));
             stroke(p, circle({8, 10.2}, 2.6), 1.4);
         }},
        {"pause.fill",
         [](QPainter& p) {
             fill(p, rounded({3.6, 2.5, 3.2, 11}, 1));
             fill(p, rounded({9.2, 2.5, 3.2, 11}, 1));
         }},
        {"stop.fill",
         [](QPainter& p) {
             fill(p, rounded({3, 3, 10, 10}, 2));
         }},
        {"point.3.connected.trianglepath.dotted",
         [](QPainter& p) {
             const QPointF a(8, 2.8), b(2.8, 12.8), c(13.2, 12.8);
             QPainterPath edges;
             edges.moveTo(a);
             edges.lineTo(b);
             edges.lineTo(c);
             edges.closeSubpath();
             QPen dotted(Qt::black, 1.1, Qt::CustomDashLine, Qt::RoundCap);
             // A dash of almost no length with round caps becomes a dot; the pattern repeats every
             // 2.1 pen widths, about 2.3 units.
             dotted.setDashPattern({0.1, 2.0});
             // The nodes are filled after the edges so they cover the dotted ends.
             p.strokePath(edges, dotted);
             for (const QPointF& point : {a, b, c})
                 fill(p, circle(point, 2.2));
         }},
    };
    return table;
}

// Draws `name` black into `image`, which is transparent and square.
void drawInto(QImage& image, const QString& name) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scales the 16-unit grid to the image, so a 32-pixel image draws every coordinate doubled.
    p.scale(image.width() / 16.0, image.height() / 16.0);
    const auto found = drawings().find(name);
    // A name without a drawing gets a plain rounded square rather than nothing.
    if (found != drawings().end())
        found.value()(p);
    else
        stroke(p, rounded({2.5, 2.5, 11, 11}, 3), 1.4);
}

void tint(QImage& image, const QColor& color) {
    QPainter p(&image);
    // SourceIn keeps each pixel's alpha and replaces its colour, so theme icons and drawings alike
    // come out in exactly `color`, antialiased edges included.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
}

QImage render(const QString& name, int pixels, const QColor& color, bool allowTheme) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // Starts transparent, since the drawings only add black where they draw and tint keeps that
    // alpha.
    image.fill(Qt::transparent);
    const QString icon = themeNames().value(name);
    // The theme is used only when allowed, when the table names an icon for this symbol and when
    // the current theme has it; everything else falls back to the drawing.
    if (allowTheme && !icon.isEmpty() && QIcon::hasThemeIcon(icon)) {
        // Asked at ratio 1 because `pixels` already counts device pixels.
        const QPixmap themed = QIcon::fromTheme(icon).pixmap(QSize(pixels, pixels), 1.0);
        QPainter p(&image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(QRect(0, 0, pixels, pixels), themed);
    } else {
        drawInto(image, name);
    }
    tint(image, color);
    return image;
}

void drawCentred(QPainter& painter, const QRectF& rect, const QPixmap& pixmap) {
    const qreal side = std::min(rect.width(), rect.height());
    // A square centred in the rect, so a wide rect leaves equal space on each side and the symbol
    // is not stretched.
    const QRectF square(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(square, pixmap, QRectF(pixmap.rect()));
    painter.restore();
}

} // namespace

QIcon Symbol::icon(const QString& name) {
    // Unknown names yield a null icon rather than the fallback drawing.
    if (!themeNames().contains(name))
        return {};
    return PaintedIcon::make(QStringLiteral("TolviRouterSymbol"),
                             [name](QPainter& painter, const QRectF& rect, QIcon::Mode mode) {
                                 // Read as it is drawn, so that the symbol follows the desktop between light
                                 // and dark.
                                 const QPalette palette = QGuiApplication::palette();
                                 // Disabled icons take the tertiary label colour, all other modes
                                 // the primary text colour.
                                 paint(painter, rect, name,
                                       mode == QIcon::Disabled ? Theme::tertiaryLabel(palette)
                                                               : Theme::primary(palette));
                             },
                             {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}});
}

const QStringList& Symbol::names() {
    static const QStringList list = [] {
        // Sorted once so callers get a stable order, which a QHash's keys do not promise.
        QStringList names = themeNames().keys();
        names.sort();
        return names;
    }();
    return list;
}

QString Symbol::themeName(const QString& name) {
    return themeNames().value(name);
}

bool Symbol::fromTheme(const QString& name) {
    const QString icon = themeName(name);
    // True only when the symbol has a theme name and the current theme provides it; names mapped
    // to an empty string are always drawn.
    return !icon.isEmpty() && QIcon::hasThemeIcon(icon);
}

qreal Symbol::side(qreal points) {
    return std::round(points) + 2;
}

QPixmap Symbol::pixmap(const QString& name, qreal side, const QColor& color, qreal devicePixelRatio) {
    // Device pixels for the side, never below 1: a 16-point side at ratio 2 gives 32.
    const int pixels = std::max(1, int(std::lround(side * devicePixelRatio)));
    // The key holds everything the image depends on, the theme name included, so a change of icon
    // theme or colour finds no stale image; the colour is written as eight hex digits.
    const QString key = QStringLiteral("router-symbol:%1:%2:%3:%4")
                            .arg(name, QIcon::themeName())
                            .arg(pixels)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'));
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(render(name, pixels, color, true));
        QPixmapCache::insert(key, pixmap);
    }
    // The ratio is set on the returned pixmap so it paints at `side` logical points rather than at
    // its pixel count.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

void Symbol::paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
    // The ratio of the device painted on, or 1 when the painter has none.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal side = std::min(rect.width(), rect.height());
    // An empty or inverted rect paints nothing.
    if (side <= 0)
        return;
    drawCentred(painter, rect, pixmap(name, side, color, dpr));
}

void Symbol::paintDrawn(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    const int pixels = std::max(1, int(std::lround(side * dpr)));
    // Skips theme and cache: always this file's own drawing, rendered afresh.
    QPixmap pixmap = QPixmap::fromImage(render(name, pixels, color, false));
    drawCentred(painter, rect, pixmap);
}

} // namespace router
