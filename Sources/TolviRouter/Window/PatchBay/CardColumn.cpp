/*
 * Stacks cards top to bottom at the fixed width kWidth, below an optional placeholder and kSpacing
 * apart, and reports the content height as its size. Each layout fills slots_ with one rect per
 * card at the same index. When sliding, starts_ records where each card was and an eased animation
 * moves the cards to their slots, emitting arranged at every step.
 */
#include "PatchBay/CardColumn.h"

#include "Look/Placeholder.h"

#include <QEasingCurve>
#include <QEvent>
#include <QVariantAnimation>

#include <algorithm>

namespace router {

namespace {

// The desktop's ease-in-out curve: slow at both ends, as the cards of the platform's own lists move.
QEasingCurve easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// Never below minimumSizeHint, so a card is not given less height than its minimum asks for.
int heightAt(const QWidget* widget, int width) {
    const int wanted =
        widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    return std::max(wanted, widget->minimumSizeHint().height());
}

QRect between(const QRect& from, const QRect& to, qreal t) {
    // Each value is interpolated and rounded; e.g. y from 0 to 100 at t = 0.25 gives 25.
    const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QRect(mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()),
                 mix(from.height(), to.height()));
}

} // namespace

CardColumn::CardColumn(const QString& placeholder, QWidget* parent)
    : QWidget(parent)
    , placeholder_(new Placeholder(placeholder, this))
    , slide_(new QVariantAnimation(this)) {
    slide_->setDuration(kSlideMs);
    slide_->setEasingCurve(easeInOut());
    slide_->setStartValue(0.0);
    slide_->setEndValue(1.0);
    connect(slide_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { place(value.toReal()); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    layoutCards(false);
}

void CardColumn::arrange(const std::vector<QWidget*>& cards, bool placeholder, bool slide) {
    // An unchanged card order and placeholder choice return here, so repeated calls neither
    // restart a slide nor move cards.
    if (cards == cards_ && placeholder == showPlaceholder_)
        return;
    for (QWidget* card : cards) {
        // Reparenting hides a widget in Qt, hence the show() after it.
        if (card->parentWidget() != this)
            card->setParent(this);
        if (card->isHidden())
            card->show();
    }
    cards_ = cards;
    showPlaceholder_ = placeholder;
    placeholder_->setVisible(placeholder);
    layoutCards(slide);
}

QRect CardColumn::slotOf(const QWidget* card) const {
    const auto it = std::find(cards_.begin(), cards_.end(), card);
    return it == cards_.end() ? QRect() : slots_[std::size_t(it - cards_.begin())];
}

QWidget* CardColumn::cardAt(QPointF at) const {
    for (std::size_t i = 0; i < cards_.size(); ++i)
        if (QRectF(slots_[i]).contains(at))
            return cards_[i];
    return nullptr;
}

bool CardColumn::sliding() const {
    return slide_->state() == QAbstractAnimation::Running;
}

QSize CardColumn::sizeHint() const {
    return QSize(kWidth, contentHeight_);
}

QSize CardColumn::minimumSizeHint() const {
    return sizeHint();
}

bool CardColumn::event(QEvent* event) {
    // A card or the placeholder changed the size it needs (a card grew a line, a font changed).
    if (event->type() == QEvent::LayoutRequest)
        layoutCards(sliding());
    return QWidget::event(event);
}

void CardColumn::layoutCards(bool slide) {
    const int width = kWidth;
    int y = 0;
    if (showPlaceholder_) {
        const int h = heightAt(placeholder_, width);
        placeholder_->setGeometry(0, 0, width, h);
        y = h + kSpacing;
    }
    std::vector<QRect> places;
    places.reserve(cards_.size());
    for (QWidget* card : cards_) {
        const int h = heightAt(card, width);
        places.emplace_back(0, y, width, h);
        y += h + kSpacing;
    }
    // This takes back the spacing added after the last entry. E.g. two cards 80 and 60 high
    // without the placeholder sit at 0 and 80 + kSpacing, and the content is 140 + kSpacing; with
    // nothing shown it is 0.
    const int content = std::max(0, y - kSpacing);
    slots_ = std::move(places);
    if (content != contentHeight_) {
        contentHeight_ = content;
        // Asks the parent layout to re-read the hints only when the height really changed.
        updateGeometry();
    }
    if (slide) {
        // Each card slides from where it is now; a card that has not been placed yet appears in place.
        starts_.clear();
        for (std::size_t i = 0; i < cards_.size(); ++i)
            starts_.push_back(cards_[i]->testAttribute(Qt::WA_Moved) ? cards_[i]->geometry() : slots_[i]);
        slide_->stop();
        slide_->start();
        // Puts every card at its start at once, before the first animation value arrives.
        place(0);
        return;
    }
    slide_->stop();
    place(1);
}

void CardColumn::place(qreal progress) {
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        const QRect at =
            progress >= 1 || i >= starts_.size() ? slots_[i] : between(starts_[i], slots_[i], progress);
        if (cards_[i]->geometry() != at)
            cards_[i]->setGeometry(at);
    }
    emit arranged();
}

} // namespace router
