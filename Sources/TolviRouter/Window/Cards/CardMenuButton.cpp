#include "Cards/CardMenuButton.h"

#include "Look/TickColumnStyle.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <utility>

namespace router {

CardMenuButton::CardMenuButton(QWidget* parent)
    : Button({}, parent) {
    setKind(Kind::borderless);
    setSymbol(QStringLiteral("ellipsis"));
    setSymbolPoints(13);
    setTint(Theme::Tone::secondary);
    setFixedWidth(22);
    setHelp(QStringLiteral("More"));
}

CardMenuButton::~CardMenuButton() {
    // The menu is a child and goes with the button; its closing then must not call back into a button
    // half taken down.
    if (QMenu* menu = std::exchange(open_, nullptr))
        disconnect(menu, nullptr, this, nullptr);
}

void CardMenuButton::openMenu() {
    if (open_ || !builder_)
        return;
    // A new menu each time: nothing of an earlier one (its items, its submenus) can be stale.
    auto* menu = new QMenu(this);
    builder_(*menu);
    if (menu->actions().isEmpty()) {
        menu->deleteLater();
        return;
    }
    TickColumnStyle::apply(*menu);
    open_ = menu;
    setDown(true);
    // Hidden before a chosen item runs; the item's action still runs on the live menu, which goes only
    // once control is back in the event loop.
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        if (open_ == menu)
            open_ = nullptr;
        setDown(false);
        menu->deleteLater();
    });
    menu->popup(mapToGlobal(QPoint(0, height() + 2)));
    emit menuOpened(menu);
}

void CardMenuButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        Button::mousePressEvent(event);
        return;
    }
    // Opens on the press, as a menu does; the release belongs to the menu.
    openMenu();
    event->accept();
}

void CardMenuButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void CardMenuButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
        openMenu();
        event->accept();
        return;
    default:
        Button::keyPressEvent(event);
    }
}

} // namespace router
