// The "…" button at the end of a card's top row. Its menu is made when it opens, from the model's state
// of that moment, and left alone until it closes: the card's updates 30 times a second never touch an
// open menu, so it neither flickers nor loses the item under the pointer.
#pragma once

#include "Controls/Button.h"

#include <functional>

class QMenu;

namespace router {

class CardMenuButton : public Button {
    Q_OBJECT

public:
    // Fills the fresh, empty menu that is about to open.
    using Builder = std::function<void(QMenu& menu)>;

    explicit CardMenuButton(QWidget* parent = nullptr);
    // An open menu goes with the button, without calling back into a button half taken down.
    ~CardMenuButton() override;

    void setBuilder(Builder builder) { builder_ = std::move(builder); }
    // Opens the menu below the button (a press, or Space, Return or Down while it has focus).
    void openMenu();
    // The open menu; null while none is open.
    QMenu* openedMenu() const { return open_; }

signals:
    void menuOpened(QMenu* menu);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Builder builder_;
    QMenu* open_ = nullptr;
};

} // namespace router
