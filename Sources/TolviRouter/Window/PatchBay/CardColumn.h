// One column of the patch bay: a placeholder while the column has no cards, then the cards top to
// bottom, each as wide as the column and 10 points apart. The column keeps no list of what it shows: its
// owner hands it the cards in their order whenever the model publishes, and the column only moves what
// changed place. When the owner asks, cards slide to their new places (0.15 s, easing in and out), which
// is how a card dragged by its grip makes room among the others.
#pragma once

#include <QRect>
#include <QWidget>

#include <vector>

class QVariantAnimation;

namespace router {

class Placeholder;

class CardColumn : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 310;
    static constexpr int kSpacing = 10;
    static constexpr int kSlideMs = 150;

    explicit CardColumn(const QString& placeholder, QWidget* parent = nullptr);

    // Shows `cards` in this order, with the placeholder above them while `placeholder` is set. A card
    // new to the column becomes its child and appears in its place at once; with `slide`, cards already
    // shown slide to their new places. Cards left out are no longer laid out (their owner removes them).
    void arrange(const std::vector<QWidget*>& cards, bool placeholder, bool slide);

    Placeholder* placeholder() const { return placeholder_; }
    const std::vector<QWidget*>& cards() const { return cards_; }
    // Where a card belongs, in the column's coordinates: its final place, also while it slides there.
    QRect slotOf(const QWidget* card) const;
    // The card whose place holds `at` (column coordinates), or none.
    QWidget* cardAt(QPointF at) const;
    bool sliding() const;
    // The height of the placeholder and the cards, with the spaces between them.
    int contentHeight() const { return contentHeight_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Cards moved or changed size: a layout pass, or a step of a slide, ended.
    void arranged();

protected:
    bool event(QEvent* event) override;

private:
    void layoutCards(bool slide);
    void place(qreal progress);

    Placeholder* placeholder_;
    std::vector<QWidget*> cards_;
    std::vector<QRect> slots_;  // per card, where it belongs
    std::vector<QRect> starts_; // per card, where its slide began
    QVariantAnimation* slide_;
    bool showPlaceholder_ = true;
    int contentHeight_ = 0;
};

} // namespace router
