// The frame every input and output card wears: its content padded by CardStyle::kPadding, on the card
// that CardStyle paints, ringed as the card is highlighted or not (the drop target of a cable being
// dragged).
#pragma once

#include "Look/CardStyle.h"

#include <QWidget>

class QVBoxLayout;

namespace router {

class CardFrame : public QWidget {
    Q_OBJECT

public:
    explicit CardFrame(QWidget* parent = nullptr);

    // The card's content goes here, top to bottom; the caller sets its spacing.
    QVBoxLayout* contentLayout() const { return layout_; }

    void setHighlighted(bool highlighted);
    bool highlighted() const { return style_.highlighted; }
    // The border as drawn now: its width in points and its colour.
    qreal borderWidth() const { return style_.borderWidth(); }
    QColor borderColor() const { return style_.borderColor(palette()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
    CardStyle style_;
};

} // namespace router
