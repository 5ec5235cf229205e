/*
 * Draws menu items whose labels start with itemLabel's tick prefix or its blank twin: the prefix
 * is cut off, Fusion draws the rest as a non-checkable item in a menu with a check column, and the
 * tick glyph is then painted into that column. A single shared instance serves every menu passed
 * to apply(), and other labels reach Fusion unchanged.
 */
#include "Look/TickColumnStyle.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace router {

TickColumnStyle::TickColumnStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

TickColumnStyle& TickColumnStyle::shared() {
    // Needs the QApplication to exist at the first call; parenting to it lets Qt delete the style
    // with the application.
    static TickColumnStyle* style = [] {
        auto* made = new TickColumnStyle;
        made->setParent(QApplication::instance()); // goes with the application
        return made;
    }();
    return *style;
}

void TickColumnStyle::apply(QMenu& menu) {
    menu.setStyle(&shared());
    for (QMenu* submenu : menu.findChildren<QMenu*>())
        submenu->setStyle(&shared());
}

QString TickColumnStyle::itemLabel(const QString& text, bool ticked) {
    return (ticked ? QStringLiteral("\u2713  ") : QStringLiteral("      ")) + text;
}

int TickColumnStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                               QStyleHintReturn* returnData) const {
    // Returning false drops the etched shadow under disabled text; every other hint is Fusion's.
    if (hint == SH_EtchDisabledText)
        return false;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void TickColumnStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element == CE_MenuItem && item) {
        const QString ticked = itemLabel({}, true);
        const QString unticked = itemLabel({}, false);
        const bool tick = item->text.startsWith(ticked);
        if (tick || item->text.startsWith(unticked)) {
            // The name after an empty check column, as the style draws a checkable item's ...
            QStyleOptionMenuItem drawn(*item);
            drawn.text = item->text.mid((tick ? ticked : unticked).size());
            // menuHasCheckableItems makes Fusion reserve the check column and indent the name past
            // it, while NotCheckable keeps it from drawing a mark there.
            drawn.menuHasCheckableItems = true;
            drawn.checkType = QStyleOptionMenuItem::NotCheckable;
            QProxyStyle::drawControl(element, &drawn, painter, widget);
            if (tick) {
                // ... and the very tick of the label in that column: where the style puts its own marks,
                // a column as wide as the larger of 21 points and four fifths of the item's height.
                const QRect& r = item->rect;
                // E.g. an item 24 high without icons: 24 × 0.79 gives 18, and max(18, max(0, 21))
                // makes the column 21 wide.
                const int column = std::max(int(r.height() * 0.79), std::max(item->maxIconWidth, 21));
                const bool selected = item->state & State_Selected;
                const QPalette::ColorGroup group =
                    item->state & State_Enabled ? QPalette::Normal : QPalette::Disabled;
                painter->save();
                painter->setFont(item->font);
                painter->setPen(
                    item->palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
                painter->drawText(QRect(r.left() + 4, r.top(), column, r.height()), Qt::AlignCenter,
                                  ticked.left(1));
                painter->restore();
            }
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

} // namespace router
