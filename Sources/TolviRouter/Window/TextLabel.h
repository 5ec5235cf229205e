// A label in one of the theme's fonts and colours that keeps its colour role when the palette changes:
// subtitles, hints, explanations. Setting the same text again does nothing, so a label updated 30 times
// a second costs nothing while its text stays.
#pragma once

#include "Ink.h"

#include <QLabel>

namespace router {

class TextLabel : public QLabel {
    Q_OBJECT

public:
    explicit TextLabel(const QString& text = {}, const QFont& font = Theme::body(),
                       const Ink& color = Theme::Tone::primary, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setColor(const Ink& color);
    // One line, cut short with "…" where the label is narrower than its text. The label then needs no
    // width of its own, so a long text never makes its window wider; text() stays the whole text.
    void setElided(bool elided);
    bool elided() const { return elided_; }
    QSize minimumSizeHint() const override;
    // The colour as the palette resolves it now.
    QColor color() const;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColor();

    Ink color_;
    bool elided_ = false;
};

} // namespace router
