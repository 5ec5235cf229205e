/*
 * Replaces the vertical scroll bar's geometry and painting through a proxy style: the track is the
 * bar less two pixels at each end, the thumb's length follows the visible share of the content,
 * and a faded capsule is drawn for it. Horizontal bars and other controls go to the base style
 * unchanged.
 */
#include "Look/ScrollBarStyle.h"

#include "Look/Shapes.h"
#include "Look/Theme.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <algorithm>

namespace router {

void ScrollBarStyle::apply(QAbstractScrollArea& area) {
    apply(*area.verticalScrollBar());
}

void ScrollBarStyle::apply(QScrollBar& bar) {
    // Each bar gets its own style object, parented to the bar so Qt deletes it along with the bar.
    auto* style = new ScrollBarStyle;
    style->setParent(&bar);
    bar.setStyle(style);
    // Hover events let the bar see State_MouseOver, which strengthens the thumb.
    bar.setAttribute(Qt::WA_Hover);
    // Not opaque, since only the thumb is painted and the rest of the bar must show what lies
    // behind it.
    bar.setAttribute(Qt::WA_OpaquePaintEvent, false);
}

int ScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
        return kExtent;
    case PM_ScrollBarSliderMin:
        return kMinimumThumb;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int ScrollBarStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* returnData) const {
    // A click on the track jumps there, as on the desktop's own lists.
    if (hint == SH_ScrollBar_LeftClickAbsolutePosition)
        return true;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect ScrollBarStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                     SubControl sub, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar || bar->orientation != Qt::Vertical)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    const QRect track = bar->rect.adjusted(0, 2, 0, -2);
    const int range = bar->maximum - bar->minimum;
    // The thumb takes the page's share of page plus range: a 200 track with page 100 and range 300
    // gives 50. It is never below kMinimumThumb, fills the track when nothing scrolls, and the
    // product is taken in 64 bits.
    const int length =
        range <= 0
            ? track.height()
            : std::max(kMinimumThumb, int(qint64(track.height()) * bar->pageStep / (range + bar->pageStep)));
    // Positions spread over the track height less the thumb, so at the maximum the thumb's bottom
    // is flush with the track's bottom.
    const int top = track.top() + sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                          track.height() - length, bar->upsideDown);
    // Clamped so a minimum thumb longer than a short track stays inside it.
    const QRect thumb(track.left(), top, track.width(), std::min(length, track.height()));
    switch (sub) {
    case SC_ScrollBarSlider:
        return thumb;
    case SC_ScrollBarGroove:
        return track;
    case SC_ScrollBarSubPage:
        return QRect(track.topLeft(), QPoint(track.right(), thumb.top() - 1));
    case SC_ScrollBarAddPage:
        return QRect(QPoint(track.left(), thumb.bottom() + 1), track.bottomRight());
    default: // no arrows
        return {};
    }
}

void ScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar || bar->orientation != Qt::Vertical) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    if (bar->maximum <= bar->minimum)
        return; // nothing to scroll: no thumb
    const bool active = (bar->state & State_Sunken) || (bar->activeSubControls & SC_ScrollBarSlider) ||
                        (bar->state & State_MouseOver);
    const QRectF thumb =
        QRectF(subControlRect(control, option, SC_ScrollBarSlider, widget)).adjusted(3, 0, -2, 0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(capsule(thumb), Theme::primary(bar->palette, active ? 0.45 : 0.28));
    painter->restore();
}

} // namespace router
