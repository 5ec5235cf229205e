/*
 * Paints a push button itself, from its kind, size, optional symbol, tint and attached menu.
 * Setters that affect size call changed() to update geometry and repaint; a tint change only
 * repaints. sizeHint() and paintEvent() measure the same pieces (padding, symbol, gap, title,
 * chevron), so the centred group fits the hinted width. event() and focusInEvent() repaint on
 * hover and focus changes and remeasure on font changes, and keyboardFocus_ decides whether a
 * focus ring is drawn.
 */
#include "Controls/Button.h"

#include "Look/PlainText.h"
#include "Look/Shapes.h"
#include "Look/Symbol.h"
#include "Look/Theme.h"

#include <QCursor>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace router {

namespace {

constexpr qreal kSymbolGap = 5;      // between the symbol and the title
constexpr qreal kIndicatorWidth = 9; // the menu's chevron
// This opacity applies to everything a disabled button paints: fill, border, symbol, title and
// chevron.
constexpr qreal kDisabledOpacity = 0.35;
constexpr QSize kCapsulePadding(8, 4); // around a capsule's label

// A downward V 7 px wide and 3.5 px tall, centred on `centre`, with round caps and joins.
void paintChevron(QPainter& painter, QPointF centre, const QColor& color) {
    QPainterPath chevron;
    chevron.moveTo(centre + QPointF(-3.5, -1.6));
    chevron.lineTo(centre + QPointF(0, 1.9));
    chevron.lineTo(centre + QPointF(3.5, -1.6));
    painter.strokePath(chevron, QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

} // namespace

Button::Button(const QString& title, QWidget* parent)
    : QPushButton(title, parent) {
    // A click leaves keyboard focus where the user had it (a slider, a text field); Tab still reaches the
    // button, and Space presses it.
    setFocusPolicy(Qt::TabFocus);
    // Hover tracking makes Qt send the HoverEnter and HoverLeave events that event() turns into
    // repaints.
    setAttribute(Qt::WA_Hover);
    // Without auto-default, focusing the button inside a dialog does not make it the dialog's
    // default button.
    setAutoDefault(false);
    setFont(Theme::body());
}

void Button::setSize(Size size) {
    if (size_ == size)
        return;
    size_ = size;
    // Small buttons take Theme::font(11) and the others the body font; either choice changes both
    // the height and the width.
    setFont(size == Size::small ? Theme::font(11) : Theme::body());
    changed();
}

void Button::setKind(Kind kind) {
    if (kind_ == kind)
        return;
    kind_ = kind;
    changed();
}

void Button::setSymbol(const QString& name) {
    if (symbol_ == name)
        return;
    symbol_ = name;
    changed();
}

void Button::setSymbolPoints(qreal points) {
    if (symbolPoints_ == points)
        return;
    symbolPoints_ = points;
    changed();
}

void Button::setTint(std::optional<Ink> tint) {
    if (tint_ == tint)
        return;
    tint_ = tint;
    // A tint changes colours only, not size, so a repaint is enough.
    update();
}

QColor Button::tint() const {
    return tint_ ? tint_->resolve(palette()) : QColor();
}

void Button::setHelp(const QString& help) {
    if (help_ == help)
        return;
    help_ = help;
    // A symbol-only button gets the help as its accessible name; a titled one keeps its title as
    // name and gets the help as description.
    setToolTip(asToolTip(help)); // it may hold a name ("Disconnect <name>")
    if (text().isEmpty())
        setAccessibleName(help);
    else
        setAccessibleDescription(help);
}

void Button::changed() {
    updateGeometry();
    update();
}

// Borderless and capsule buttons size to their content. Example: a 14 px text line with no symbol
// gives 14 + 8 = 22 for a capsule and 14 + 4 = 18 for borderless. The other kinds take a fixed
// height per size.
int Button::controlHeight() const {
    if (kind_ == Kind::borderless || kind_ == Kind::capsule)
        return int(std::ceil(
                   std::max(symbol_.isEmpty() ? 0.0 : symbolSide(), QFontMetricsF(font()).height()))) +
               (kind_ == Kind::capsule ? 2 * kCapsulePadding.height() : 4);
    switch (size_) {
    case Size::small:
        return 20;
    case Size::regular:
        return 24;
    case Size::large:
        return 30;
    }
    // Reached only for a size outside the three enumerators.
    return 24;
}

int Button::padding() const {
    if (kind_ == Kind::capsule)
        return kCapsulePadding.width();
    if (kind_ == Kind::borderless)
        return text().isEmpty() ? 2 : 4;
    switch (size_) {
    case Size::small:
        return 8;
    case Size::regular:
        return 12;
    case Size::large:
        return 16;
    }
    return 12;
}

qreal Button::symbolSide() const {
    // A symbolPoints_ of zero or less falls back to the font's pixel size.
    const qreal points = symbolPoints_ > 0 ? symbolPoints_ : font().pixelSize();
    return Symbol::side(points);
}

// Example: a small bordered button with a 12 px symbol and a 30 px title is 2·8 + 12 + 30 + 5 = 63
// wide and 20 tall; a menu adds 9 + 5, giving 77.
QSize Button::sizeHint() const {
    qreal width = 2 * padding();
    if (!symbol_.isEmpty())
        width += symbolSide();
    if (!text().isEmpty())
        width += QFontMetricsF(font()).horizontalAdvance(text()) + (symbol_.isEmpty() ? 0 : kSymbolGap);
    // The chevron rule matches hasChevron in paintEvent(), so the measured and painted widths
    // agree.
    if (menu() && kind_ != Kind::borderless && kind_ != Kind::capsule)
        width += kIndicatorWidth + kSymbolGap;
    return QSize(int(std::ceil(width)), controlHeight());
}

QSize Button::minimumSizeHint() const {
    // The minimum equals the hint, so a layout can never squeeze the title or symbol.
    return sizeHint();
}

QColor Button::foreground() const {
    const QPalette& p = palette();
    // Filled kinds (prominent, capsule, or bordered as the default) draw white on their fill;
    // otherwise the tint colours the label.
    if (kind_ == Kind::prominent || kind_ == Kind::capsule || (kind_ == Kind::bordered && isDefault()))
        return Qt::white;
    if (tint_)
        return tint_->resolve(p);
    return Theme::primary(p);
}

bool Button::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    // FocusOut repaints so that the focus ring disappears; gaining focus is handled in
    // focusInEvent().
    case QEvent::FocusOut:
        update();
        break;
    case QEvent::FontChange:
        // sizeHint() depends on the font's metrics, so the layout must ask again.
        updateGeometry();
        break;
    default:
        break;
    }
    return QPushButton::event(event);
}

void Button::focusInEvent(QFocusEvent* event) {
    // This records whether focus arrived in a way that earns a ring. The ring then shows until
    // focus leaves.
    keyboardFocus_ = Theme::showsFocusRing(event->reason());
    update();
    QPushButton::focusInEvent(event);
}

void Button::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    const QPalette& p = palette();
    const bool dark = Theme::isDark(p);
    const bool pressed = isDown();
    // Not on the window system's word alone: after a menu of the button closes it may still take the
    // button for being under the pointer, which has gone on to the menu's item meanwhile.
    const bool hovered = underMouse() && isEnabled() && rect().contains(mapFromGlobal(QCursor::pos()));
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Corner radius is 5, 6 or 7 for small, regular and large.
    const qreal radius = size_ == Size::small ? 5 : size_ == Size::regular ? 6 : 7;
    const QPainterPath shape = continuousRoundedRect(frame, radius);

    const bool filled = kind_ == Kind::prominent || (kind_ == Kind::bordered && isDefault());
    if (kind_ == Kind::capsule) {
        QColor fill = tint_ ? tint_->resolve(p) : Theme::accent(p);
        if (pressed)
            fill = fill.darker(118);
        else if (hovered)
            fill = fill.lighter(108);
        // A capsule fills a pill over the whole rect and ignores the size-based radius.
        painter.fillPath(capsule(QRectF(rect())), fill);
    } else if (filled) {
        QColor fill = tint_ ? tint_->resolve(p) : Theme::accent(p);
        // Pressing takes precedence over hovering: darker(118) while down, lighter(108) while only
        // hovered.
        if (pressed)
            fill = fill.darker(118);
        else if (hovered)
            fill = fill.lighter(108);
        painter.fillPath(shape, fill);
    } else if (kind_ == Kind::bordered) {
        const QColor window = Theme::windowBackground(p);
        // In dark mode the fill is translucent white over the window colour; in light mode it is
        // plain white.
        QColor fill = dark ? Theme::blend(window, QColor(255, 255, 255, 46)) : QColor(255, 255, 255);
        if (pressed)
            fill = Theme::blend(fill, Theme::primary(p, 0.12));
        else if (hovered)
            fill = Theme::blend(fill, Theme::primary(p, 0.04));
        painter.fillPath(shape, fill);
        painter.strokePath(shape, QPen(Theme::primary(p, dark ? 0.10 : 0.16), 1));
    } else if (pressed || hovered) {
        // Borderless buttons show a fill only while pressed or hovered.
        painter.fillPath(continuousRoundedRect(QRectF(rect()), 5), Theme::primary(p, pressed ? 0.13 : 0.06));
    }
    // The ring is inset by 1 px and drawn with a 2 px pen, so it stays inside the widget.
    if (hasFocus() && keyboardFocus_)
        painter.strokePath(continuousRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius),
                           QPen(Theme::faded(Theme::accent(p), 0.6), 2));

    // Symbol, title and chevron as one group, centred in the whole width.
    const QColor color = foreground();
    const QFontMetricsF metrics(font());
    const bool hasSymbol = !symbol_.isEmpty();
    const bool hasTitle = !text().isEmpty();
    const bool hasChevron = menu() && kind_ != Kind::borderless && kind_ != Kind::capsule;
    const qreal side = hasSymbol ? symbolSide() : 0;
    const qreal titleWidth = hasTitle ? metrics.horizontalAdvance(text()) : 0;
    qreal width = side + titleWidth + (hasSymbol && hasTitle ? kSymbolGap : 0);
    if (hasChevron)
        width += kSymbolGap + kIndicatorWidth;
    // Example: a 63 px group in an 80 px button starts at round(8.5) = 9, so it begins on a whole
    // pixel.
    qreal x = std::round((rect().width() - width) / 2);
    const qreal middle = rect().height() / 2.0;
    if (hasSymbol) {
        Symbol::paint(painter, QRectF(x, middle - side / 2, side, side), symbol_, color);
        x += side + (hasTitle ? kSymbolGap : 0);
    }
    if (hasTitle) {
        painter.setPen(color);
        painter.setFont(font());
        painter.drawText(QRectF(x, 0, titleWidth + 1, rect().height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
        x += titleWidth;
    }
    if (hasChevron)
        paintChevron(painter, QPointF(x + kSymbolGap + kIndicatorWidth / 2, middle + 0.5),
                     Theme::faded(color, 0.8));
}

} // namespace router
