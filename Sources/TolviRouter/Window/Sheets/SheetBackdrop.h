// The layer over the window's content while a sheet is shown. It covers the whole content and dims it,
// draws the sheet's shadow and holds the sheet centred at the top, hanging from the content's top edge.
// It keeps the pointer and the keyboard from the content behind it: presses, wheel turns, hovering and
// tooltips land on it, and focus that goes anywhere in the content is brought back into the sheet.
// When the sheet goes, the keyboard goes back to the control that had it before.
//
// The content needs room for the sheet: neededSize() says how much, and the content asks its window
// for at least that (RouterView::minimumSizeHint).
#pragma once

#include <QPointer>
#include <QWidget>

namespace router {

class Sheet;

class SheetBackdrop : public QWidget {
    Q_OBJECT

public:
    // The room kept around a sheet: to its sides and below it.
    static constexpr int kMargin = 24;

    // Made hidden, over `content`, whose child it becomes.
    explicit SheetBackdrop(QWidget& content);

    // Shows `sheet`, a child of this backdrop, over the content and gives it the keyboard.
    void present(Sheet& sheet);
    // Hides the backdrop (the sheet's owner takes the sheet down); the keyboard goes back.
    void dismiss();
    Sheet* sheet() const { return sheet_; }

    // Where the sheet stands, in the content's coordinates (empty when none is shown).
    QRect sheetFrame() const;
    // How large the content must be for the sheet shown (empty when none is).
    QSize neededSize() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void place();
    void focusChanged(QWidget* now);

    QWidget& content_;
    QPointer<Sheet> sheet_;
    QPointer<QWidget> focusBefore_;
};

} // namespace router
