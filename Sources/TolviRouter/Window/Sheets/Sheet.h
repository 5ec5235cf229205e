// What the window's sheets have in common: a panel that hangs from the top edge of the window's content,
// over a dimmed backdrop that keeps the pointer and the keyboard from the content behind it (see
// SheetBackdrop). Being part of the window, it moves, minimises and closes with it. It is drawn in the
// window's palette and font, with an edge and rounded lower corners, as wide as its design says and
// exactly as high as its content at that width (wrapping texts included, also when they change while it
// is open).
//
// Keys: Return presses the sheet's default button (when it can be pressed), Escape is the sheet's cancel
// (cancel(), nothing by default), and Tab and Shift+Tab go round the sheet's own controls only.
//
// A sheet never closes itself. Its buttons call the actions it was given, and whoever presented it
// closes it.
#pragma once

#include <QWidget>

#include <vector>

namespace router {

class Sheet : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kCornerRadius = 10;

    // `size` in points; a height of 0 follows the content at that width.
    explicit Sheet(QSize size, QWidget* parent = nullptr);

    // Gives the keyboard to the control that takes it first (preferredFocus()); false when nothing in
    // the sheet can take it now (the sheet is disabled).
    bool takeFocus();

protected:
    // What Escape does; nothing by default.
    virtual void cancel() {}
    // The control that has the keyboard when the sheet comes up: the sheet itself by default, so that
    // Return and Escape work before anything is chosen.
    virtual QWidget* preferredFocus() { return this; }
    // Sets the height from the content at the sheet's width; call after the content changed.
    void fitToContent();

    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The first of `controls` after `from` in the tab order (before it when going back).
    static QWidget* nearestControl(QWidget* from, const std::vector<QWidget*>& controls, bool next);

    QSize size_;
};

} // namespace router
