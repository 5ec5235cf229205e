// The look of the window's scroll bars: a slim capsule that slides along a track without arrows or a
// groove, in the text colour faded, a little stronger while the pointer is over it or drags it; as a
// desktop draws the scroll bars of its lists.
#pragma once

#include <QProxyStyle>

class QAbstractScrollArea;
class QScrollBar;

namespace router {

class ScrollBarStyle : public QProxyStyle {
    Q_OBJECT

public:
    static constexpr int kExtent = 11;       // the bar's width
    static constexpr int kMinimumThumb = 28; // the thumb's least length

    // Gives the area's vertical scroll bar this look; the style lives as long as the bar.
    static void apply(QAbstractScrollArea& area);
    // The same for a vertical bar of its own.
    static void apply(QScrollBar& bar);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

} // namespace router
