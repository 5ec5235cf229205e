// The look of the card menus' ticked items. Their labels carry the tick in their text ("✓  " or six
// spaces before the name, so that the label says what it is wherever it is read), which in a font of
// unequal widths leaves the names of a column a little out of line. This style draws such items with
// the tick in the menu's own check column and the name after it, all names in line. Headings and items
// that cannot be chosen are drawn plain in the faint text colour, without the etched shadow that reads
// as a blur on a dark menu.
#pragma once

#include <QProxyStyle>

class QMenu;

namespace router {

class TickColumnStyle : public QProxyStyle {
    Q_OBJECT

public:
    // The one style the window's menus share, made on first use.
    static TickColumnStyle& shared();
    // Draws `menu` and its submenus with it.
    static void apply(QMenu& menu);
    // A menu label that this style draws in its tick column: "✓  " and the text when ticked, six spaces
    // and the text otherwise, so that the texts of a column line up wherever the label is read.
    static QString itemLabel(const QString& text, bool ticked);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    TickColumnStyle();
};

} // namespace router
