// A label in one of the theme's fonts and colours that keeps its colour role when the palette changes:
// subtitles, hints, explanations. Setting the same text again does nothing, so a label updated 30 times
// a second costs nothing while its text stays. A one-line label can give way to its neighbours: it then
// cuts its text with "…" where it does not fit (at the end, or in the middle for a path).
#pragma once

#include "Look/Ink.h"

#include <QLabel>

namespace router {

class TextLabel : public QLabel {
    Q_OBJECT

public:
    explicit TextLabel(const QString& text = {}, const QFont& font = Theme::body(),
                       const Ink& color = Theme::Tone::primary, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setColor(const Ink& color);
    // The colour as the palette resolves it now.
    QColor color() const;
    // Qt::ElideNone (the default) keeps the whole text and asks for its width; any other mode lets the
    // label shrink to nothing and cuts the text there.
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return elideMode_; }
    // The text as drawn now: cut to the label's width when it elides.
    QString shownText() const;
    // While the text is cut, the whole of it is the label's tooltip (a name that can be read nowhere else
    // otherwise). Its accessible name is always the whole text.
    void setWholeTextAsToolTip(bool on);

    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyColor();
    void updateWholeText();

    Ink color_;
    Qt::TextElideMode elideMode_ = Qt::ElideNone;
    bool wholeTextAsToolTip_ = false;
};

} // namespace router
