// The frame every input and output card wears: its content padded by 10 points, on a rounded card filled
// with the card colour, ringed by a hairline, or by a 2 point accent line while the card is highlighted
// (the drop target of a cable being dragged).
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace router {

class CardStyle : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 10;
    static constexpr int kPadding = 10;

    explicit CardStyle(QWidget* parent = nullptr);

    // The card's content goes here, top to bottom; the caller sets its spacing.
    QVBoxLayout* contentLayout() const { return layout_; }

    void setHighlighted(bool highlighted);
    bool highlighted() const { return highlighted_; }
    // The border as drawn now: its width in points and its colour.
    qreal borderWidth() const;
    QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
    bool highlighted_ = false;
};

} // namespace router
