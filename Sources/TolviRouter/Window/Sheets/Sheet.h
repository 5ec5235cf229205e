// What the window's sheets have in common: a dialog attached to the top of the main window that blocks
// that window and nothing else, drawn in the window's palette and font, as wide as its design says and
// exactly as high as its content at that width (wrapping texts included, also when they change while
// it is open).
//
// A sheet never closes itself. Its buttons call the actions it was given, and whoever presented it
// closes it. Escape and the window manager's close button count as the sheet's cancel, where it has one
// (cancel()); a sheet without a cancel stays.
#pragma once

#include <QDialog>

namespace router {

class Sheet : public QDialog {
    Q_OBJECT

public:
    // `size` in points; a height of 0 follows the content at that width.
    explicit Sheet(QSize size, QWidget* parent = nullptr);

    // Shows the sheet over its window: centred, its top edge on the top of the window's content.
    void present();
    // Escape, and the window manager's close.
    void reject() final { cancel(); }

protected:
    // What Escape does; nothing by default.
    virtual void cancel() {}
    // Sets the height from the content at the sheet's width; call after the content changed.
    void fitToContent();

    bool event(QEvent* event) override;

private:
    QSize size_;
};

} // namespace router
