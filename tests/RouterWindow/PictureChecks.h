// What a picture of the window or of its parts must show, checked on the pixels: a part painted where its
// widget's geometry puts it, in the palette's colours, nothing cut at an edge and no region of pure black
// where something should have painted. Every check reads the picture in the points of the widget it
// shows, so the same check holds at any pixel ratio. The checks report through gtest, naming what failed
// and where.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPalette>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

class QMenu;
class QWidget;

namespace router::test {

// A picture read in points, whatever its pixel ratio.
class Picture {
public:
    // `image` at its own device pixel ratio.
    explicit Picture(QImage image);
    // Writes `widget`'s picture as savePicture() does, and reads back the file written.
    static Picture saved(QWidget& widget, const QString& name);

    const QImage& image() const { return image_; }
    qreal ratio() const { return image_.devicePixelRatio(); }
    // The whole picture, in points.
    QRect rect() const;
    // The pixel at (the top left of) a point.
    QColor at(QPointF point) const;
    // The pixels that cover `area` (in points), within the picture.
    QRect pixelsOf(const QRectF& area) const;
    // The colour most pixels of `area` have: what the area is painted on.
    QColor commonest(const QRectF& area) const;
    // The colour most pixels just around `area` have: what a text or symbol inside it is on,
    // however much of the area it fills.
    QColor groundOf(const QRectF& area) const;
    // The share of the pixels of `area` within `tolerance` of `color` per channel.
    double share(const QRectF& area, const QColor& color, int tolerance = 6) const;
    // The pixels of `area` that are `ink` laid over `ground` at full or nearly full cover (text, a
    // symbol's strokes), and the columns they span, in points (empty when there are none).
    int inkPixels(const QRectF& area, const QColor& ground, const QColor& ink) const;
    QRectF inkBounds(const QRectF& area, const QColor& ground, const QColor& ink) const;
    // How far beyond `ground` towards `ink` the pixels of `area` that lie on that way go at most (1: the
    // ink itself).
    double strongest(const QRectF& area, const QColor& ground, const QColor& ink) const;

private:
    QImage image_;
};

// `over` at its alpha, and then at `opacity`, on the opaque `under`.
QColor laidOn(const QColor& under, const QColor& over, qreal opacity = 1.0);
// Where `widget` is in a picture of `root`, an ancestor of it.
QRect placeIn(const QWidget& widget, const QWidget& root);

// `area` is painted `ground` for at least `least` of its pixels.
void expectGround(const Picture& picture, const QRectF& area, const QColor& ground, double least,
                  const QString& what);
// Within `area` there is `ink` on `ground`, by default on what is around the area: a text or symbol in
// that colour.
void expectInk(const Picture& picture, const QRectF& area, const QColor& ink, const QString& what,
               const std::optional<QColor>& ground = std::nullopt);
// Nowhere in the picture is a patch of pure black two points across.
void expectNothingBlack(const Picture& picture, const QString& what);
// Within `band` points of the picture's edges there is only `ground`, apart from `except` (in points):
// nothing runs out of the picture.
void expectClearEdges(const Picture& picture, int band, const QColor& ground, const QString& what,
                      const std::vector<QRect>& except = {});
// A cable along `path` (in the picture's points), `color` at its alpha on `ground`, shows along at least
// `least` of its middle (other cables cross it; a dashed one shows along half).
void expectCable(const Picture& picture, const QPainterPath& path, const QColor& color, const QColor& ground,
                 const QString& what, double least = 2.0 / 3);

// Every part of `root` shown in its picture (`root` is what the picture shows) is painted where its
// geometry says, in `palette`'s colours, and whole: each card on the card colour with its border (the
// accent one while highlighted), each text and symbol in its colour and not cut, each meter's bars, each
// banner's band and each port dot. Widgets that show nothing (none visible, all scrolled away) are
// passed over, and so is whatever lies under `covered` (in `root`'s points: something drawn over it).
void expectWidgetsPainted(const Picture& picture, QWidget& root, const QPalette& palette,
                          const std::vector<QRect>& covered = {});

// A picture of an open `menu` in `palette`: the menu's ground with its frame on all four sides, and
// each item in its row, whole: a divider's line, a heading or an item that is off in the faint text
// colour, the others in the text colour (the highlighted one on the accent), a tick before a ticked item
// and none before the others, an arrow after a submenu's title.
void expectMenu(const Picture& picture, const QMenu& menu, const QPalette& palette);

} // namespace router::test
