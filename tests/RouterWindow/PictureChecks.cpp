/*
 * Checks that a saved picture of a widget tree shows what its widgets claim to draw. Picture wraps
 * the image as RGB32 and answers questions in widget points, scaled to pixels by its ratio: the
 * colour at a point, the commonest colour in an area or in the ring around it, the share near a
 * colour, and "ink", which is measured along the line from a ground colour to an ink colour. The
 * expect helpers turn those answers into test failures, comparing colours only after laidOn has
 * blended them at the opacity the widget is drawn at. expectWidgetsPainted walks every visible
 * child of a root and hands each one to a check for its type; expectMenu checks a menu's ground,
 * frame, rows, ticks and arrows.
 */
#include "PictureChecks.h"

#include "WindowTestSupport.h"

#include <Cards/ConnectedInputs.h>
#include <Cards/PatchCard.h>
#include <Controls/Banner.h>
#include <Controls/Button.h>
#include <Controls/LevelMeter.h>
#include <Look/CardFrame.h>
#include <Look/Placeholder.h>
#include <Look/SymbolView.h>
#include <Look/TextLabel.h>
#include <Look/Theme.h>
#include <Look/TickColumnStyle.h>
#include <PatchBay/PortDot.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QStyleOptionMenuItem>

#include <algorithm>
#include <cmath>
#include <map>

#include <gtest/gtest.h>

namespace router::test {

namespace {

// Alpha is left out of the name, so two colours that differ only in alpha print the same.
QString colorName(const QColor& c) {
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Prints the origin and the size in points, which can be fractional.
QString rectName(const QRectF& r) {
    return QStringLiteral("[%1, %2 %3×%4]").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// How far along the way from `ground` to `ink` the pixel `p` lies (0 ground, 1 ink), when it lies near
// that way at all; antialiased text and strokes mix the two.
std::optional<double> cover(const QColor& p, const QColor& ground, const QColor& ink) {
    // d is the direction from the ground colour to the ink colour, and v is the pixel's offset
    // from the ground, one component per channel.
    const double d[3] = {double(ink.red() - ground.red()), double(ink.green() - ground.green()),
                         double(ink.blue() - ground.blue())};
    const double v[3] = {double(p.red() - ground.red()), double(p.green() - ground.green()),
                         double(p.blue() - ground.blue())};
    // This is the squared length of the direction. When ground and ink are less than one step
    // apart there is no direction to measure along, so the pixel cannot be placed.
    const double length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (length < 1)
        return std::nullopt;
    // This projects the pixel onto the ground-to-ink line. With ground (0,0,0), ink (100,100,100)
    // and pixel (50,50,50), a is 0.5. The result can fall below 0 or rise above 1.
    const double a = (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / length;
    // off collects the squared distance between the pixel and its projection on the line.
    double off = 0;
    for (int i = 0; i < 3; ++i)
        off += (v[i] - a * d[i]) * (v[i] - a * d[i]);
    // Off the way by more than a few steps per channel: another colour.
    if (std::sqrt(off) > 20)
        return std::nullopt;
    return a;
}

// A pixel counts as ink from 60% of the way onward, so the half-covered pixel of the example
// above, at a = 0.5, does not count.
bool isInk(const QColor& p, const QColor& ground, const QColor& ink) {
    const auto a = cover(p, ground, ink);
    return a && *a >= 0.6;
}

// The product of the opacities `widget` is drawn at by its own and its ancestors' opacity effects.
qreal opacityOf(const QWidget& widget) {
    // Opacities multiply up the parent chain, and disabled effects are skipped. An effect of 0.5
    // on a card inside a parent at 0.8 gives 0.4.
    qreal opacity = 1;
    for (const QWidget* w = &widget; w; w = w->parentWidget())
        if (const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect()))
            if (effect->isEnabled())
                opacity *= effect->opacity();
    return opacity;
}

// The part of `widget` its ancestors up to `root` leave in view, in `root`'s points, and whether one of
// them scrolls (and so may cut it legitimately).
struct Shown {
    // The visible part, in the root's coordinates; it is empty when an ancestor hides the widget
    // entirely.
    QRect area;
    // True when some ancestor below the root is a scroll area's viewport.
    bool scrolled = false;
};

// Starts from the widget's own place and intersects it with each ancestor's place up to, but not
// including, the root, then with the root's rectangle.
Shown shownIn(const QWidget& widget, const QWidget& root) {
    Shown shown{placeIn(widget, root), false};
    for (const QWidget* w = widget.parentWidget(); w && w != &root; w = w->parentWidget()) {
        shown.area &= placeIn(*w, root);
        // The test looks at w's parent, because w is the scrolled one when it is that parent's
        // viewport.
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget()))
            shown.scrolled = shown.scrolled || area->viewport() == w;
    }
    shown.area &= root.rect();
    return shown;
}

// An empty list of covered areas covers nothing. A bare touch counts only if the rectangles
// actually overlap.
bool coveredBy(const QRect& area, const std::vector<QRect>& covered) {
    return std::any_of(covered.begin(), covered.end(), [&](const QRect& c) { return c.intersects(area); });
}

// `color`, which `what` is drawn in, is one of `palette`'s tones: its text colour at one of the label
// strengths, its accent, or the red, orange or green for its lightness. A view on another palette, or a
// colour of its own, shows in none of them.
void expectTone(const QColor& color, const QPalette& palette, const QString& what) {
    using Tone = Theme::Tone;
    // Each tone may be off by 2. The first tone that matches ends the check without a failure.
    for (Tone tone :
         {Tone::primary, Tone::secondary, Tone::tertiary, Tone::accent, Tone::red, Tone::orange, Tone::green})
        if (near(color, Theme::color(palette, tone), 2))
            return;
    ADD_FAILURE() << what.toStdString() << " is drawn in " << colorName(color).toStdString() << " (alpha "
                  << color.alpha() << "), none of the palette's colours";
}

// A card: its colour in its padding and its border on all four sides, where nothing is drawn over it.
void expectCard(const Picture& picture, const CardFrame& card, const QRect& frame, const QColor& window,
                const QPalette& palette, const std::vector<QRect>& covered) {
    // Names the card by its runtime class and its frame, so a failure says which card it was.
    const QString what =
        QStringLiteral("the card ") + card.metaObject()->className() + " at " + rectName(frame);
    const qreal opacity = opacityOf(card);
    // The colour expected in the padding: the card background laid on the window colour at the
    // card's effective opacity.
    const QColor ground = laidOn(window, Theme::cardBackground(palette), opacity);
    // The padding above and below the content is the card's colour.
    const qreal pad = CardStyle::kPadding;
    // The strips stay clear of the rounded corners by the radius plus 2 points.
    const int inset = int(CardStyle::kRadius) + 2;
    // For a padding p, the strip runs from 3 points below the top edge to 2 points above the
    // content. This keeps it off both the border and the content.
    const QRectF top(frame.left() + inset, frame.top() + 3, frame.width() - 2 * inset, pad - 5);
    const QRectF bottom(frame.left() + inset, frame.bottom() - pad + 3, frame.width() - 2 * inset, pad - 5);
    // Strips with something drawn over them are not checked. A checked strip must be at least 90%
    // the card colour.
    if (!coveredBy(top.toAlignedRect(), covered))
        expectGround(picture, top, ground, 0.9, what + " (its top padding)");
    if (!coveredBy(bottom.toAlignedRect(), covered))
        expectGround(picture, bottom, ground, 0.9, what + " (its bottom padding)");
    // Its border, on all four sides: the accent while highlighted, else a line apart from the card and
    // from what is around it.
    const qreal width = card.borderWidth();
    const QPointF middle = QRectF(frame).center();
    // The four sample points sit half a border width in from each edge. The top and bottom points
    // are at the middle of the width; the side points are 2 paddings down, below the rounded
    // corners.
    const QPointF edges[] = {{middle.x(), frame.top() + width / 2},
                             {middle.x(), frame.top() + frame.height() - width / 2},
                             {frame.left() + width / 2, frame.top() + 2 * pad},
                             {frame.left() + frame.width() - width / 2, frame.top() + 2 * pad}};
    for (const QPointF& edge : edges) {
        // A 3 by 3 patch around the sample point that meets a covered area skips that side.
        if (coveredBy(QRect(edge.toPoint() - QPoint(1, 1), QSize(3, 3)), covered))
            continue;
        const QColor seen = picture.at(edge);
        // A highlighted card must show the accent at its opacity, within 8 per channel.
        if (card.highlighted()) {
            EXPECT_TRUE(near(seen, laidOn(window, Theme::accent(palette), opacity), 8))
                << what.toStdString() << ": its accent border at " << edge.x() << ", " << edge.y() << " is "
                << colorName(seen).toStdString();
        } else {
            // An ordinary border must differ by more than 4 from both the card colour and the
            // window colour. A missing or transparent border fails one of the two checks.
            EXPECT_FALSE(near(seen, ground, 4))
                << what.toStdString() << ": no border at " << edge.x() << ", " << edge.y();
            EXPECT_FALSE(near(seen, window, 4))
                << what.toStdString() << ": no card at " << edge.x() << ", " << edge.y();
        }
    }
}

void expectMeter(const Picture& picture, const LevelMeter& meter, const QRect& frame, const QString& what) {
    const qreal opacity = opacityOf(meter);
    // A meter has two bars, at indices 0 and 1.
    for (int index = 0; index < 2; ++index) {
        const LevelMeter::Bar bar = meter.bar(index);
        // The bar's geometry is in meter coordinates; it is moved into the root's coordinates
        // through the meter's frame.
        const QRectF track = bar.track.translated(frame.topLeft());
        const QRectF level = bar.level.translated(frame.topLeft());
        // The track's empty colour is read one point in from its right end, at the middle of its
        // height.
        const QColor ground = picture.at(QPointF(track.right() - 1, track.center().y()));
        // Bars narrower than 4 points are not checked for their fill, since antialiasing there
        // would blur the reading.
        if (level.width() >= 4) {
            const QColor seen = picture.at(QPointF(level.center().x(), track.center().y()));
            // The background taken under the bar is the commonest colour of the track widened by 3
            // points up and down. The bar colour is laid on it, and a match within 24 is required.
            EXPECT_TRUE(
                near(seen, laidOn(picture.commonest(track.adjusted(0, -3, 0, 3)), bar.color, opacity), 24))
                << what.toStdString() << ": bar " << index << " is " << colorName(seen).toStdString()
                << ", not its level's " << colorName(bar.color).toStdString();
        }
        // The unfilled rest of the track, when at least 4 points wide, must not look like the bar
        // colour; otherwise the meter would be drawn beyond its level.
        if (track.right() - level.right() >= 4) {
            const QColor rest = picture.at(QPointF((level.right() + track.right()) / 2, track.center().y()));
            EXPECT_FALSE(near(rest, laidOn(ground, bar.color, opacity), 24))
                << what.toStdString() << ": bar " << index << " is filled beyond its level";
        }
    }
}

// A button that is on and not under the pointer: its fill (its tint or the accent for a prominent, a
// default or a capsule button, the palette's control colour for a bordered one) and its title or symbol
// on it in its colour, whole.
void expectButton(const Picture& picture, const Button& button, const QRect& frame, const QPalette& palette) {
    // A button without text is named by its symbol.
    const QString what = "the button \"" + (button.text().isEmpty() ? button.symbol() : button.text()) +
                         "\" at " + rectName(frame);
    const qreal opacity = opacityOf(button);
    const QColor window = Theme::windowBackground(palette);
    // Capsule and prominent buttons are always filled; bordered ones are filled only when they are
    // the default.
    const bool filled = button.kind() == Button::Kind::capsule || button.kind() == Button::Kind::prominent ||
                        (button.kind() == Button::Kind::bordered && button.isDefault());
    // Inset by 3 points so the rounded edge and its antialiasing stay out of the sample.
    const QRectF inside = QRectF(frame).adjusted(3, 3, -3, -3);
    // The ring just outside the button serves as the ground for buttons that draw no face.
    QColor ground = picture.groundOf(frame);
    if (filled) {
        // The fill is the button's tint when it has a valid one, and the accent otherwise.
        const QColor fill = button.tint().isValid() ? button.tint() : Theme::accent(palette);
        // Only capsule fills may be colours outside the palette.
        if (button.kind() != Button::Kind::capsule)
            expectTone(fill, palette, what + " (its fill)");
        ground = laidOn(window, fill, opacity);
        expectGround(picture, inside, ground, 0.5, what + " (its fill)");
    } else if (button.kind() == Button::Kind::bordered) {
        // In a dark palette the face is white at alpha 46 over the window colour; in a light one
        // it is plain white. Either way it is then faded by the opacity.
        ground = laidOn(
            window, Theme::isDark(palette) ? laidOn(window, QColor(255, 255, 255, 46)) : QColor(Qt::white),
            opacity);
        expectGround(picture, inside, ground, 0.5, what + " (its face)");
    }
    // The title or symbol must show as the foreground colour on whichever ground was chosen above.
    if (!button.text().isEmpty() || !button.symbol().isEmpty())
        expectInk(picture, inside, laidOn(ground, button.foreground(), opacity), what + " (its title)",
                  ground);
    if (!button.text().isEmpty()) {
        // Only titles made of text are measured; the whole title must fit within the frame's
        // width.
        EXPECT_LE(button.fontMetrics().horizontalAdvance(button.text()), frame.width())
            << what.toStdString() << ": its title is cut";
    }
}

// Each chip of a connected input: its capsule, the dot in its input's cable colour and its name, whole.
void expectChips(const Picture& picture, const ConnectedInputs& inputs, const QRect& frame) {
    const QPalette& palette = inputs.palette();
    const qreal opacity = opacityOf(inputs);
    // chip.rect is in the list's coordinates and is moved into the root's by the list's frame.
    for (const ConnectedInputs::Chip& chip : inputs.chips()) {
        const QRect rect = chip.rect.translated(frame.topLeft());
        const QString what = "the chip of \"" + chip.name + "\" at " + rectName(rect);
        // A chip that falls outside its list is reported once, and its other checks are skipped.
        if (!frame.contains(rect)) {
            ADD_FAILURE() << what.toStdString() << " is outside its list " << rectName(frame).toStdString();
            continue;
        }
        // The capsule colour is the commonest colour inside the chip. It must differ from the ring
        // around the chip by more than 2, or no capsule was drawn.
        const QColor capsule = picture.commonest(rect);
        EXPECT_FALSE(near(capsule, picture.groundOf(rect), 2)) << what.toStdString() << ": no capsule";
        // The dot's area spans from the chip's left edge to where the name begins, across the
        // chip's full height. Both edges come from the same coordinate space, so their difference
        // is a width.
        const QRect dot(rect.left(), rect.top(), chip.nameRect().left() - chip.rect.left(), rect.height());
        expectInk(picture, dot, laidOn(capsule, chip.color, opacity), what + " (its dot)");
        const QRect name = chip.nameRect().translated(frame.topLeft());
        expectInk(picture, name, laidOn(capsule, Theme::primary(palette), opacity), what + " (its name)");
        const QFontMetrics metrics(inputs.font());
        // The name as shown, which may be shortened, must fit within its rectangle, with 1 point
        // of slack.
        EXPECT_LE(metrics.horizontalAdvance(chip.shownName), name.width() + 1)
            << what.toStdString() << ": its name is cut";
    }
}

} // namespace

// Converting to RGB32 means every pixel read later is opaque.
Picture::Picture(QImage image)
    : image_(std::move(image).convertToFormat(QImage::Format_RGB32)) {}

// The picture is written by savePicture and read back from that file, so the checks see what was
// saved. Setting the widget's device pixel ratio makes points map to the right pixels. A file that
// fails to load, or that has the wrong size, fails the test.
Picture Picture::saved(QWidget& widget, const QString& name) {
    const QString path = savePicture(widget, name);
    QImage written(path);
    EXPECT_FALSE(written.isNull()) << path.toStdString();
    written.setDevicePixelRatio(widget.devicePixelRatioF());
    EXPECT_EQ(written.size(), widget.size() * widget.devicePixelRatioF()) << path.toStdString();
    return Picture(std::move(written));
}

// The size in points. A 600 by 400 image at a ratio of 2 gives 300 by 200.
QRect Picture::rect() const {
    return QRect(QPoint(0, 0), (QSizeF(image_.size()) / ratio()).toSize());
}

// Points are scaled and floored to pixels: at a ratio of 2, the point (10.5, 3) reads pixel (21,
// 6). A point off the picture fails the test and returns an invalid colour.
QColor Picture::at(QPointF point) const {
    const QPoint pixel(int(std::floor(point.x() * ratio())), int(std::floor(point.y() * ratio())));
    if (!image_.rect().contains(pixel)) {
        ADD_FAILURE() << "the point " << point.x() << ", " << point.y() << " is outside the picture";
        return {};
    }
    return image_.pixelColor(pixel);
}

// The area is scaled to pixels, widened to whole pixels and clipped to the image. The result can
// be empty.
QRect Picture::pixelsOf(const QRectF& area) const {
    const QRectF scaled(area.topLeft() * ratio(), area.size() * ratio());
    return scaled.toAlignedRect() & image_.rect();
}

namespace {

// The colour of most of the pixels of `pixels` that `counted(x, y)` takes; none when it takes none.
template <class Counted>
QColor commonestIn(const QImage& image, const QRect& pixels, Counted counted) {
    // Colours are counted by their exact RGB value, with no tolerance.
    std::map<QRgb, int> counts;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (counted(x, y))
                ++counts[image.pixel(x, y)];
    // When nothing was counted, an invalid QColor comes back.
    if (counts.empty())
        return {};
    // On a tie, max_element keeps the first maximum it meets, which is the lowest RGB value in the
    // map's order.
    return QColor(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                      return a.second < b.second;
                  })->first);
}

} // namespace

QColor Picture::commonest(const QRectF& area) const {
    // Every pixel of the area takes part.
    return commonestIn(image_, pixelsOf(area), [](int, int) { return true; });
}

QColor Picture::groundOf(const QRectF& area) const {
    // The ring of pixels just around the area.
    const QRect around = pixelsOf(area).adjusted(-1, -1, 1, 1);
    // Only the border rows and columns of the unclipped ring are counted; ring pixels that fall
    // off the image are dropped by the intersection.
    return commonestIn(image_, around & image_.rect(), [&](int x, int y) {
        return y == around.top() || y == around.bottom() || x == around.left() || x == around.right();
    });
}

// The fraction of the area's pixels within the tolerance of the colour, from 0 to 1.
double Picture::share(const QRectF& area, const QColor& color, int tolerance) const {
    const QRect pixels = pixelsOf(area);
    // An empty area gives 0 rather than dividing by zero.
    if (pixels.isEmpty())
        return 0;
    int hits = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            hits += near(image_.pixelColor(x, y), color, tolerance) ? 1 : 0;
    return double(hits) / (double(pixels.width()) * pixels.height());
}

// Counts the pixels that isInk accepts, meaning at least 60% of the way from ground to ink and
// near that line.
int Picture::inkPixels(const QRectF& area, const QColor& ground, const QColor& ink) const {
    const QRect pixels = pixelsOf(area);
    int count = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            count += isInk(image_.pixelColor(x, y), ground, ink) ? 1 : 0;
    return count;
}

// The largest position found along the ground-to-ink line. Pixels off the line are ignored, and a
// value above 1 means a pixel went past the ink.
double Picture::strongest(const QRectF& area, const QColor& ground, const QColor& ink) const {
    const QRect pixels = pixelsOf(area);
    double most = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (const auto a = cover(image_.pixelColor(x, y), ground, ink))
                most = std::max(most, *a);
    return most;
}

// The union of all ink pixels, converted back to points. When no pixel is ink, the result is an
// empty rectangle.
QRectF Picture::inkBounds(const QRectF& area, const QColor& ground, const QColor& ink) const {
    const QRect pixels = pixelsOf(area);
    QRect bounds;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (isInk(image_.pixelColor(x, y), ground, ink))
                bounds |= QRect(x, y, 1, 1);
    return QRectF(QPointF(bounds.topLeft()) / ratio(), QSizeF(bounds.size()) / ratio());
}

// The top colour is first faded by the opacity and then blended over the bottom colour.
QColor laidOn(const QColor& under, const QColor& over, qreal opacity) {
    return Theme::blend(under, Theme::faded(over, opacity));
}

// The widget's origin is mapped into the root's coordinates and combined with the widget's own
// size.
QRect placeIn(const QWidget& widget, const QWidget& root) {
    return QRect(widget.mapTo(&root, QPoint(0, 0)), widget.size());
}

void expectGround(const Picture& picture, const QRectF& area, const QColor& ground, double least,
                  const QString& what) {
    // The failure message names the colour actually most common in the area, next to the one
    // expected.
    const double share = picture.share(area, ground);
    EXPECT_GE(share, least) << what.toStdString() << ": " << rectName(area).toStdString() << " is "
                            << colorName(picture.commonest(area)).toStdString() << " rather than "
                            << colorName(ground).toStdString();
}

void expectInk(const Picture& picture, const QRectF& area, const QColor& ink, const QString& what,
               const std::optional<QColor>& on) {
    // Without an explicit ground, the ring around the area is used.
    const QColor ground = on ? *on : picture.groundOf(area);
    // A stroke of a small text at a ratio of 1 covers few pixels wholly; a few are enough to tell it.
    const int pixels = picture.inkPixels(area, ground, ink);
    // Nothing goes beyond the ink on the way from the ground: a stronger colour of the same hue (the text
    // colour where a fainter one belongs) is another colour.
    EXPECT_LE(picture.strongest(area, ground, ink), 1.2)
        << what.toStdString() << ": a stronger colour than " << colorName(ink).toStdString() << " on "
        << colorName(ground).toStdString() << " in " << rectName(area).toStdString();
    // At least 3 ink pixels are needed; fewer means the text or symbol is missing or is drawn in
    // another colour.
    EXPECT_GE(pixels, 3) << what.toStdString() << ": nothing in " << colorName(ink).toStdString() << " on "
                         << colorName(ground).toStdString() << " in " << rectName(area).toStdString();
}

// Fails on a square of pure black pixels with a side of at least 2 pixels and twice the ratio
// rounded up: 2 by 2 at a ratio of 1, 4 by 4 at a ratio of 2. Single dark pixels of antialiased
// text pass.
void expectNothingBlack(const Picture& picture, const QString& what) {
    const QImage& image = picture.image();
    const int side = std::max(2, int(std::ceil(2 * picture.ratio())));
    // The mask drops alpha, so only the RGB value counts.
    const auto black = [&](int x, int y) { return (image.pixel(x, y) & 0xffffff) == 0; };
    // The square must fit inside the image, so the scan stops one side's length before the right
    // and bottom edges.
    for (int y = 0; y + side <= image.height(); ++y) {
        for (int x = 0; x + side <= image.width(); ++x) {
            if (!black(x, y))
                continue;
            bool all = true;
            for (int dy = 0; dy < side && all; ++dy)
                for (int dx = 0; dx < side && all; ++dx)
                    all = black(x + dx, y + dy);
            if (all) {
                ADD_FAILURE() << what.toStdString() << ": pure black at " << x / picture.ratio() << ", "
                              << y / picture.ratio();
                // One failure is enough, so the scan ends at the first black square.
                return;
            }
        }
    }
}

void expectClearEdges(const Picture& picture, int band, const QColor& ground, const QString& what,
                      const std::vector<QRect>& except) {
    // inner is the part of the picture more than band points away from every edge.
    const QRect whole = picture.rect();
    const QRect inner = whole.adjusted(band, band, -band, -band);
    const QImage& image = picture.image();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Each pixel is turned back into a point and rounded by toPoint, then tested against
            // the inner area and the excepted rectangles.
            const QPointF point(x / picture.ratio(), y / picture.ratio());
            if (inner.contains(point.toPoint()) ||
                std::any_of(except.begin(), except.end(),
                            [&](const QRect& r) { return r.contains(point.toPoint()); }))
                continue;
            const QColor seen = image.pixelColor(x, y);
            // Uses near's default tolerance, and reports only the first stray pixel.
            if (!near(seen, ground)) {
                ADD_FAILURE() << what.toStdString() << ": " << colorName(seen).toStdString() << " at "
                              << point.x() << ", " << point.y() << ", within " << band
                              << " points of the edge, where only the ground "
                              << colorName(ground).toStdString() << " belongs";
                return;
            }
        }
    }
}

void expectCable(const Picture& picture, const QPainterPath& path, const QColor& color, const QColor& ground,
                 const QString& what, double least) {
    // The cable colour laid on the ground at near's default opacity for laidOn.
    const QColor expected = laidOn(ground, color);
    int seen = 0, samples = 0;
    // The samples run from 20% to 80% of the path in steps of 2.5%, about 25 points, leaving out
    // both ends.
    for (qreal t = 0.2; t <= 0.8; t += 0.025) {
        ++samples;
        const QPointF point = path.pointAtPercent(t);
        // Within a point of the curve: the stroke's middle lands between pixels at times.
        const QRectF around(point - QPointF(1, 1), QSizeF(2, 2));
        // A sample counts when any ink pixel lies within the 2 by 2 point box around it.
        seen += picture.inkPixels(around, ground, expected) > 0 ? 1 : 0;
    }
    // At least the given fraction of the samples must show the cable.
    EXPECT_GE(seen, samples * least) << what.toStdString() << ": only " << seen << " of " << samples
                                     << " points along it show " << colorName(expected).toStdString();
}

void expectWidgetsPainted(const Picture& picture, QWidget& root, const QPalette& palette,
                          const std::vector<QRect>& covered) {
    const QColor window = Theme::windowBackground(palette);
    // Every descendant is checked, not only direct children.
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root))
            continue;
        // frame is where the widget lies in the root; shown is the part of it that its ancestors
        // leave visible.
        const QRect frame = placeIn(*widget, root);
        const Shown shown = shownIn(*widget, root);
        // A card shows around what is drawn over it; anything else under it is passed over.
        if (shown.area.isEmpty() || (!qobject_cast<CardFrame*>(widget) && coveredBy(frame, covered)))
            continue;
        // The label prefers the object name and falls back to the accessible name.
        const QString what =
            QString("%1 \"%2\" at %3")
                .arg(widget->metaObject()->className(),
                     widget->objectName().isEmpty() ? widget->accessibleName() : widget->objectName(),
                     rectName(frame));
        // whole means no ancestor cuts the widget at all.
        const bool whole = shown.area == frame;
        // A cut is allowed only inside a scroll area. Any other cut fails, and the widget's
        // further checks are skipped.
        if (!whole && !shown.scrolled) {
            ADD_FAILURE() << what.toStdString() << " is cut to " << rectName(shown.area).toStdString()
                          << " by what it is in";
            continue;
        }
        if (auto* card = qobject_cast<CardFrame*>(widget)) {
            if (whole)
                expectCard(picture, *card, frame, window, palette, covered);
        } else if (auto* label = qobject_cast<TextLabel*>(widget)) {
            // The text as displayed, which may differ from the label's full text. Blank text has
            // nothing to check.
            const QString text = label->shownText();
            if (text.trimmed().isEmpty())
                continue;
            const QString named = QString("the text \"%1\" at %2").arg(text, rectName(frame));
            // A single-line label must fit its contents' width; a wrapped one must fit its height
            // at its current width. Both allow 1 point of slack.
            if (!label->wordWrap()) {
                EXPECT_LE(label->fontMetrics().horizontalAdvance(text), label->contentsRect().width() + 1)
                    << named.toStdString() << " is cut: it does not fit its width";
            } else {
                EXPECT_LE(label->heightForWidth(label->width()), label->height() + 1)
                    << named.toStdString() << " is cut: it does not fit its height";
            }
            // The colour must be a palette tone even when the label is partly scrolled out of
            // view; the ink is checked only when the label is whole.
            expectTone(label->color(), palette, named);
            if (whole)
                expectInk(picture, frame, laidOn(picture.groundOf(frame), label->color(), opacityOf(*label)),
                          named);
        } else if (auto* symbol = qobject_cast<SymbolView*>(widget)) {
            // Symbols follow the same rule as labels, and an unnamed symbol draws nothing to look
            // for.
            expectTone(symbol->color(), palette, "the symbol " + symbol->name());
            if (whole && !symbol->name().isEmpty())
                expectInk(picture, frame,
                          laidOn(picture.groundOf(frame), symbol->color(), opacityOf(*symbol)),
                          "the symbol " + symbol->name() + " at " + rectName(frame));
        } else if (auto* meter = qobject_cast<LevelMeter*>(widget)) {
            if (whole)
                expectMeter(picture, *meter, frame, what);
        } else if (qobject_cast<Placeholder*>(widget)) {
            // Its dashed outline: along the middle of its top edge, about half is the line's colour.
            if (whole) {
                // A strip half a point tall along the top edge, 20 points in from each end.
                const QRectF edge(frame.left() + 20, frame.top(), frame.width() - 40, 0.5);
                const double dashes = picture.share(edge, laidOn(window, Theme::cardBorder(palette)), 10);
                // A solid line would come out near 1 and a missing one near 0. Only a share
                // between 30% and 80% reads as dashed.
                EXPECT_TRUE(dashes > 0.3 && dashes < 0.8)
                    << what.toStdString() << ": its outline is not dashed (" << dashes << " drawn)";
            }
        } else if (auto* button = qobject_cast<Button*>(widget)) {
            // Hovered, pressed or disabled buttons draw differently, so they are passed over.
            if (whole && button->isEnabled() && !button->underMouse() && !button->isDown())
                expectButton(picture, *button, frame, palette);
        } else if (auto* inputs = qobject_cast<ConnectedInputs*>(widget)) {
            if (whole)
                expectChips(picture, *inputs, frame);
        } else if (auto* banner = qobject_cast<Banner*>(widget)) {
            // A banner that is not plain shows its colour at 10% over the window colour across at
            // least half of its inset frame.
            if (whole && !banner->plain())
                expectGround(picture, frame.adjusted(2, 2, -2, -2), laidOn(window, banner->color(), 0.1), 0.5,
                             "the band of the banner \"" + banner->text() + "\"");
        } else if (auto* dot = qobject_cast<PortDot*>(widget)) {
            if (whole) {
                // The dot's origin is mapped into the root, then the offset of centre() from pos()
                // is added, so centre() is taken in the parent's coordinates.
                const QPointF centre = QPointF(dot->mapTo(&root, QPoint(0, 0))) + dot->centre() - dot->pos();
                // A faint fill is laid on the card colour first; the dot fades with its card.
                const QColor fill = dot->color();
                const QColor solid =
                    fill.alpha() == 255 ? fill : laidOn(Theme::cardBackground(palette), fill);
                const QColor expected = laidOn(window, solid, dot->opacity());
                // The centre pixel must match within 24 per channel.
                EXPECT_TRUE(near(picture.at(centre), expected, 24))
                    << "the dot at " << centre.x() << ", " << centre.y() << " is "
                    << colorName(picture.at(centre)).toStdString() << ", not "
                    << colorName(expected).toStdString();
            }
        }
    }
}

void expectMenu(const Picture& picture, const QMenu& menu, const QPalette& palette) {
    const QString what = "the menu \"" + menu.title() + "\"";
    const QRect whole = picture.rect();
    // The picture must be exactly the menu's size in points, or every geometry check below would
    // be offset.
    ASSERT_EQ(whole.size(), menu.size()) << what.toStdString();
    // The commonest colour is taken as the menu's ground. It must be the palette's Window or Base
    // colour, within 4.
    const QColor ground = picture.commonest(whole);
    EXPECT_TRUE(near(ground, palette.color(QPalette::Window), 4) ||
                near(ground, palette.color(QPalette::Base), 4))
        << what.toStdString() << " is on " << colorName(ground).toStdString() << ", not the palette's";
    // The frame, on all four sides: a menu cut by the screen or its window lacks it where it is cut.
    const QRectF sides[] = {
        QRectF(1, 0, whole.width() - 2, 0.5), QRectF(1, whole.height() - 0.5, whole.width() - 2, 0.5),
        QRectF(0, 1, 0.5, whole.height() - 2), QRectF(whole.width() - 0.5, 1, 0.5, whole.height() - 2)};
    for (const QRectF& side : sides)
        EXPECT_LT(picture.share(side, ground, 4), 0.1)
            << what.toStdString() << " has no frame along " << rectName(side).toStdString();

    const QFontMetrics metrics(menu.font());
    // The prefix that a ticked item's text starts with, which tells ticked rows from plain ones.
    const QString ticked = TickColumnStyle::itemLabel({}, true);
    for (QAction* action : menu.actions()) {
        if (!action->isVisible())
            continue;
        // Its row, within the menu's frame.
        const QRect row = menu.actionGeometry(action) & whole.adjusted(2, 2, -2, -2);
        const QString item = "the item \"" + action->text() + "\" of " + what + " at " + rectName(row);
        EXPECT_TRUE(whole.contains(row)) << item.toStdString() << " is outside the menu";
        if (action->isSeparator()) {
            // A divider row must not be almost entirely ground; 95% or more means nothing was
            // drawn.
            EXPECT_LT(picture.share(row, ground, 4), 0.95) << item.toStdString() << ": no divider";
            continue;
        }
        // The active row must show the accent over at least 60% of it, and its text is then read
        // against the accent.
        const bool selected = menu.activeAction() == action;
        const QColor rowGround = selected ? Theme::accent(palette) : ground;
        if (selected)
            expectGround(picture, row, rowGround, 0.6, item + " (the highlight)");
        // Disabled text is laid on the row's ground, highlighted rows use HighlightedText, and all
        // other rows use Text.
        const QColor ink = !action->isEnabled()
                               ? laidOn(rowGround, palette.color(QPalette::Disabled, QPalette::Text))
                           : selected ? palette.color(QPalette::HighlightedText)
                                      : palette.color(QPalette::Text);
        // The text as it sets, without the spaces or tick before it.
        const bool tick = action->text().startsWith(ticked);
        // Without the tick prefix and the surrounding spaces, the text can be measured against its
        // advance.
        const QString text = (tick ? action->text().mid(ticked.size()) : action->text()).trimmed();
        // The tick's column: where the style puts its checks, as wide as the larger of 21 points and four
        // fifths of the row.
        const int column = std::max(int(row.height() * 0.79), 21);
        const QRectF tickArea(row.left() + 4, row.top(), column, row.height());
        // After the tick's column, up to a submenu's arrow.
        const int end = action->menu() ? row.right() - row.height() : row.right();
        const QRectF textArea(tickArea.right() + 1, row.top(), end - tickArea.right() - 1, row.height());
        // The text area starts one point after the tick column and ends where the arrow square
        // begins.
        const QRectF inked = picture.inkBounds(textArea, rowGround, ink);
        EXPECT_FALSE(inked.isEmpty())
            << item.toStdString() << ": no text in " << colorName(ink).toStdString();
        if (!inked.isEmpty()) {
            // The text whole: as wide as it sets, give or take its side bearings, and clear of the row's
            // ends.
            const int advance = metrics.horizontalAdvance(text);
            // The inked width may differ from the text's advance by up to 6 points, which allows
            // for its side bearings.
            EXPECT_NEAR(inked.width(), advance, 6)
                << item.toStdString() << ": the text is cut or out of place";
            EXPECT_LE(inked.right(), row.right() - 2)
                << item.toStdString() << ": the text runs into the edge";
        }
        // Ink in the tick column is counted for every row, whether or not it is ticked.
        const int tickInk = picture.inkPixels(tickArea, rowGround, ink);
        if (tick) {
            EXPECT_GT(tickInk, 2) << item.toStdString() << ": no tick";
        } else {
            // A row without a tick must leave its tick column completely clear.
            EXPECT_EQ(tickInk, 0) << item.toStdString() << ": a tick or something else before the title";
        }
        // The arrow square is checked only on rows that open a submenu.
        const QRectF arrowArea(row.right() - row.height(), row.top(), row.height(), row.height());
        if (action->menu()) {
            EXPECT_GT(picture.inkPixels(arrowArea, rowGround, ink), 2) << item.toStdString() << ": no arrow";
        }
    }
}

} // namespace router::test
