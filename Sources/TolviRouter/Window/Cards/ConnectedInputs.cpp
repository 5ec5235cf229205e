/*
 * Draws, in one widget, the chips of the inputs connected to an output: per chip a colour dot, the
 * name, elided to fit, and a ✕ that disconnects it. refresh rebuilds the chip list from the
 * model's snapshot only when the set or order of connected sources changes, and otherwise updates
 * names and colours in place. place lays the chips out in equal columns and paintChip draws them.
 * Mouse, keyboard, tooltips and focus all work on indices: hovered_, pressed_ and focused_ point
 * into chips_, so refresh resets or re-aims them whenever it replaces the list. With no chips only
 * the empty_ caption shows and the widget takes no focus.
 */
#include "Cards/ConnectedInputs.h"

#include "Look/PlainText.h"
#include "Look/Shapes.h"
#include "Look/Symbol.h"
#include "Look/TextLabel.h"
#include "Look/Theme.h"
#include "RouterModel.h"
#include "ShownName.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace router {

using audiocore::Uuid;

namespace {

constexpr qreal kDot = 7;
constexpr int kLeading = 6;  // before the dot
constexpr int kTrailing = 4; // after the ✕
constexpr int kVertical = 2;
constexpr int kSpacing = 4;
constexpr int kCross = 14;        // the ✕'s square
constexpr qreal kCrossPoints = 8; // the size its symbol is set at
// kNameX = 6 + 7 + 4 = 17 and kAroundName = 17 + 4 + 14 + 4 = 39; a chip 100 wide gives its name
// 61, from 17 to 78, and its ✕ the square from 82 to 96.
constexpr int kNameX = kLeading + int(kDot) + kSpacing;
constexpr int kAroundName = kNameX + kSpacing + kCross + kTrailing; // all of a chip but its name

// The size a label asks for to show `text` on one line.
QSize textSize(const QFontMetrics& metrics, const QString& text) {
    // The box is far wider than any name, so the text is measured on one unwrapped line.
    return metrics.boundingRect(QRect(0, 0, 100000, 1000), Qt::AlignLeft | Qt::AlignVCenter, text).size();
}

// The height a one-line label in `font` asks for (not quite the font's line): a chip's name sits where
// its label's layout put it.
int labelLineHeight(const QFont& font) {
    // A throwaway label, made at construction and again on each font change.
    const TextLabel probe(QStringLiteral("X"), font);
    return probe.sizeHint().height();
}

} // namespace

QRect ConnectedInputs::Chip::nameRect() const {
    // Clamped at 0, so a chip narrower than its fixed parts gives the name an empty room rather
    // than a negative width.
    return QRect(rect.x() + kNameX, rect.y() + kVertical, std::max(0, rect.width() - kAroundName),
                 rect.height() - 2 * kVertical);
}

QRect ConnectedInputs::Chip::cross() const {
    // right() + 1 is the chip's right edge; the square sits kTrailing inside it, centred
    // vertically.
    return QRect(rect.right() + 1 - kTrailing - kCross, rect.y() + (rect.height() - kCross) / 2, kCross,
                 kCross);
}

// ---------------------------------------------------------------------------------------------------

ConnectedInputs::ConnectedInputs(RouterModel& model, ColorOf colorOf, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , colorOf_(std::move(colorOf))
    , empty_(new TextLabel(QStringLiteral("No inputs yet: drag an input's \u25CF here."), Theme::caption(),
                           Theme::Tone::secondary, this)) {
    // The accessibility factory is installed once per process, however many of these widgets
    // exist.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&ConnectedInputs::accessible); });
    empty_->setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Height for width, because the number of chip rows depends on how many columns fit.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFont(Theme::caption());
    lineHeight_ = labelLineHeight(font());
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus); // until there is a ✕ to reach
}

int ConnectedInputs::columns(int width) {
    // n columns need n * kMinColumnWidth + (n - 1) * kGap, so adding one kGap to both sides gives
    // how many fit; never fewer than one, however narrow.
    return std::max(1, (width + kGap) / (kMinColumnWidth + kGap));
}

int ConnectedInputs::chipHeight() const {
    // Tall enough for a text line or the ✕, whichever is taller, plus kVertical above and below.
    return chips_.empty() ? 0 : std::max(fontMetrics().height(), kCross) + 2 * kVertical;
}

int ConnectedInputs::heightForWidth(int width) const {
    if (chips_.empty())
        return empty_->heightForWidth(width);
    const int perRow = columns(width);
    // Rows are rounded up: 5 chips at 2 per row take 3 rows, so 3 * chipHeight() + 2 * kGap.
    const int rows = (int(chips_.size()) + perRow - 1) / perRow;
    return rows * chipHeight() + (rows - 1) * kGap;
}

QSize ConnectedInputs::sizeHint() const {
    const int width = 290;
    return QSize(width, heightForWidth(width));
}

QSize ConnectedInputs::minimumSizeHint() const {
    // At least one column wide and one chip, or the empty caption, high.
    return QSize(kMinColumnWidth, chips_.empty() ? empty_->sizeHint().height() : chipHeight());
}

void ConnectedInputs::refresh(const audiocore::MixOutputStatus& output) {
    output_ = output.id;
    // The connected inputs in the column's order; a cable whose source is gone shows nothing.
    std::vector<const audiocore::MixSourceStatus*> connected;
    for (const auto& source : model_.snapshot().sources)
        if (output.sources.count(source.id))
            connected.push_back(&source);

    // Same sources in the same order: chips_ is kept, and only names and colours are compared
    // below.
    const bool same =
        connected.size() == chips_.size() &&
        std::equal(connected.begin(), connected.end(), chips_.begin(),
                   [](const auto* source, const Chip& chip) { return source->id == chip.source; });
    bool relayout = !same;
    if (!same) {
        // Remembered by source rather than by index, so the focus can follow its chip through the
        // rebuild.
        const Uuid focused =
            hasFocus() && focused_ < int(chips_.size()) ? chips_[std::size_t(focused_)].source : Uuid();
        std::vector<Chip> next;
        next.reserve(connected.size());
        for (const auto* source : connected) {
            const auto kept = std::find_if(chips_.begin(), chips_.end(),
                                           [&](const Chip& chip) { return chip.source == source->id; });
            // A kept chip brings its earlier values along, so the comparisons below see only what
            // really changed.
            next.push_back(kept != chips_.end() ? std::move(*kept) : Chip{source->id, {}, {}, {}, {}});
        }
        // The focus stays on the ✕ it was on, or moves to the one that took the place of a ✕ used.
        const auto still =
            std::find_if(next.begin(), next.end(), [&](const Chip& chip) { return chip.source == focused; });
        if (still != next.end())
            focused_ = int(still - next.begin());
        chips_ = std::move(next);
        // When the focused chip is gone, focused_ keeps its place: with A, B, C, D, disconnecting
        // a focused B leaves C focused, and removing a focused D clamps to C.
        focused_ = std::clamp(focused_, 0, std::max(0, int(chips_.size()) - 1));
        // After a rebuild the old indices may point at other chips.
        hovered_ = pressed_ = -1;
        empty_->setVisible(chips_.empty());
        // Moves the focus on before the widget stops taking it; with no chips the override below
        // finds no next ✕ and passes on to QWidget.
        if (chips_.empty() && hasFocus())
            focusNextPrevChild(true);
        setFocusPolicy(chips_.empty() ? Qt::NoFocus : Qt::TabFocus);
    }
    bool repaint = relayout;
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        // connected and chips_ line up index by index here, since the list was either unchanged or
        // just rebuilt from connected.
        const auto& source = *connected[i];
        Chip& chip = chips_[i];
        const QString name = shownName(source.name);
        if (chip.name != name) {
            chip.name = name;
            // A new name can change the chip's width and its elision, so it needs place, not just
            // a repaint.
            relayout = true;
        }
        const QColor color = colorOf_(source.id);
        if (chip.color != color) {
            chip.color = color;
            repaint = true;
        }
    }
    if (relayout) {
        updateGeometry();
        place();
    }
    if (repaint)
        update();
}

void ConnectedInputs::disconnectChip(int index) {
    if (index < 0 || index >= int(chips_.size()))
        return;
    // Only asks the model; the chip itself is removed by a later refresh that no longer finds the
    // source connected.
    model_.disconnect(chips_[std::size_t(index)].source, output_);
}

void ConnectedInputs::resizeEvent(QResizeEvent*) {
    place();
}

void ConnectedInputs::place() {
    const int width = this->width();
    if (chips_.empty()) {
        empty_->setGeometry(0, 0, width, empty_->heightForWidth(width));
        return;
    }
    const int perRow = columns(width);
    // Each column's width once the gaps are taken out; a chip takes its name's ideal width up to
    // that, so short names give short chips at the left of their column.
    const int column = (width - (perRow - 1) * kGap) / perRow;
    const int height = chipHeight();
    const QFontMetrics metrics = fontMetrics();
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        Chip& chip = chips_[i];
        const int col = int(i) % perRow;
        const int row = int(i) / perRow;
        const int ideal = kAroundName + textSize(metrics, chip.name).width();
        chip.rect = QRect(col * (column + kGap), row * (height + kGap), std::min(ideal, column), height);
        // Elided to the room between dot and ✕; toolTipAt compares the result with the full name
        // to know whether it was cut.
        chip.shownName = metrics.elidedText(chip.name, Qt::ElideRight, chip.nameRect().width());
    }
    update();
}

int ConnectedInputs::crossAt(QPoint point) const {
    for (std::size_t i = 0; i < chips_.size(); ++i)
        if (chips_[i].cross().contains(point))
            return int(i);
    return -1;
}

void ConnectedInputs::setHovered(int index) {
    if (hovered_ == index)
        return;
    // Only the two ✕ squares involved are repainted, the old one checked against the current size
    // of chips_.
    if (hovered_ >= 0 && hovered_ < int(chips_.size()))
        update(chips_[std::size_t(hovered_)].cross());
    hovered_ = index;
    if (index >= 0)
        update(chips_[std::size_t(index)].cross());
}

bool ConnectedInputs::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        // Nothing under the point hides any tip; the event counts as handled either way, so
        // QWidget shows no tooltip of its own.
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    case QEvent::Leave:
        setHovered(-1);
        break;
    case QEvent::FontChange:
        // The name line and the chips' height depend on the font, so the layout is redone.
        lineHeight_ = labelLineHeight(font());
        updateGeometry();
        place();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

QString ConnectedInputs::toolTipAt(QPoint point) const {
    for (const Chip& chip : chips_) {
        if (chip.cross().contains(point))
            return asToolTip(chip.disconnectHelp()); // it may hold a name
        // The full name is offered only where the chip shows it cut short.
        if (chip.nameRect().contains(point) && chip.shownName != chip.name)
            return asToolTip(chip.name);
    }
    return {};
}

void ConnectedInputs::mouseMoveEvent(QMouseEvent* event) {
    setHovered(crossAt(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void ConnectedInputs::mousePressEvent(QMouseEvent* event) {
    // Only a left press on a ✕ is taken; any other press goes on to QWidget.
    const int at = event->button() == Qt::LeftButton ? crossAt(event->position().toPoint()) : -1;
    if (at < 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = at;
    update(chips_[std::size_t(at)].cross());
}

void ConnectedInputs::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || pressed_ < 0) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const int was = pressed_;
    pressed_ = -1;
    update(chips_[std::size_t(was)].cross());
    // A click needs press and release on the same ✕, so dragging off it before letting go cancels
    // the disconnect.
    if (crossAt(event->position().toPoint()) == was)
        disconnectChip(was);
}

void ConnectedInputs::keyPressEvent(QKeyEvent* event) {
    const bool press =
        event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only unmodified Space, Return or Enter act, and the bound keeps an empty list from acting.
    if (press && event->modifiers() == Qt::NoModifier && focused_ < int(chips_.size())) {
        disconnectChip(focused_);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ConnectedInputs::focusInEvent(QFocusEvent* event) {
    // Decides whether paintChip draws the focus ring, according to how the focus arrived.
    keyboardFocus_ = Theme::showsFocusRing(event->reason());
    // Tab enters on the first ✕ and Shift+Tab on the last, so the chips are walked in order both
    // ways; other reasons keep the ✕ focused before.
    if (event->reason() == Qt::TabFocusReason)
        focused_ = 0;
    else if (event->reason() == Qt::BacktabFocusReason)
        focused_ = std::max(0, int(chips_.size()) - 1);
    update();
    QWidget::focusInEvent(event);
}

void ConnectedInputs::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

bool ConnectedInputs::focusNextPrevChild(bool next) {
    // Tab goes from ✕ to ✕ before it leaves the chips.
    if (hasFocus()) {
        // Past either end, the focus leaves the widget through QWidget.
        const int to = focused_ + (next ? 1 : -1);
        if (to >= 0 && to < int(chips_.size())) {
            // The widget keeps the focus, so only the two ✕ squares are repainted to move the
            // ring.
            update(chips_[std::size_t(focused_)].cross());
            focused_ = to;
            update(chips_[std::size_t(to)].cross());
            tellCrossFocused(chips_[std::size_t(to)].source);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void ConnectedInputs::paintEvent(QPaintEvent* event) {
    if (chips_.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const QRect dirty = event->rect();
    // Only chips meeting the dirty rect are drawn, which keeps the small update() calls for single
    // ✕ squares cheap.
    for (std::size_t i = 0; i < chips_.size(); ++i)
        if (chips_[i].rect.intersects(dirty))
            paintChip(painter, chips_[i], int(i));
}

// As the chip's widgets drew it: a faint capsule, the colour dot, the name and the ✕ as a borderless
// button that lights under the pointer and shows the focus ring when Tab brought it there.
void ConnectedInputs::paintChip(QPainter& painter, const Chip& chip, int index) const {
    const QPalette& p = palette();
    const QRectF rect(chip.rect);
    // Drawn in layers: the capsule, the dot centred vertically at kLeading, the name, then the ✕'s
    // highlight, ring and symbol on top.
    painter.fillPath(capsule(rect), Theme::primary(p, 0.07));
    painter.setPen(Qt::NoPen);
    painter.setBrush(chip.color);
    painter.drawEllipse(QRectF(rect.x() + kLeading, rect.y() + (rect.height() - kDot) / 2, kDot, kDot));

    painter.setPen(Theme::color(p, Theme::Tone::primary));
    // Centred as a label of the name was: a line's height, on whole points, in the room.
    const QRect room = chip.nameRect();
    // A box one label line high, centred in the room, so the text sits where a label would have
    // put it whatever the chip's height.
    painter.drawText(QRect(room.x(), room.y() + (room.height() - lineHeight_) / 2, room.width(), lineHeight_),
                     Qt::AlignLeft | Qt::AlignVCenter, chip.shownName);

    const QRect cross = chip.cross();
    // Drawn pressed only while the pointer is still over the pressed ✕, which shows whether a
    // release would disconnect.
    const bool pressed = pressed_ == index && hovered_ == index;
    if (pressed || hovered_ == index)
        painter.fillPath(continuousRoundedRect(QRectF(cross), 5), Theme::primary(p, pressed ? 0.13 : 0.06));
    if (hasFocus() && keyboardFocus_ && focused_ == index)
        painter.strokePath(continuousRoundedRect(QRectF(cross).adjusted(1, 1, -1, -1), 6),
                           QPen(Theme::faded(Theme::accent(p), 0.6), 2));
    const qreal side = Symbol::side(kCrossPoints);
    // Rounded so that the symbol starts on a whole pixel horizontally.
    const qreal x = cross.x() + std::round((cross.width() - side) / 2);
    Symbol::paint(painter, QRectF(x, cross.y() + cross.height() / 2.0 - side / 2, side, side),
                  QStringLiteral("xmark"), Theme::color(p, Theme::Tone::secondary));
}

} // namespace router
