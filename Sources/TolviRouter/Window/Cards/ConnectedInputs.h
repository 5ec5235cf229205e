// The inputs connected to an output, in the order of the inputs column: one chip per input with a dot of
// its cable colour, its name and a ✕ that disconnects it, in a grid whose columns adapt to the card's
// width (each at least 110 points, 5 points apart). Without inputs, one line says how to connect one.
//
// The chips are painted by this one widget, not made of widgets of their own: an output of a big patch has
// dozens of them, and a bay of such outputs thousands, which as widgets took seconds to make and to end.
// The widget does what their widgets did: the ✕ lights under the pointer and disconnects on a click; Tab
// goes from ✕ to ✕ (Space or Return disconnects); a cut name shows whole as the tooltip of the chip's name;
// and each chip is an accessible element named after its input, holding its ✕ as a button.
//
// Chips are kept by source and updated in place; the grid is laid out again only when a cable comes or
// goes, a name changes or the width changes.
#pragma once

#include <MixOutputStatus.h>
#include <Uuid.h>

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QAccessibleInterface;

namespace router {

class RouterModel;
class TextLabel;

class ConnectedInputs : public QWidget {
    Q_OBJECT

public:
    // The cable colour of a source.
    using ColorOf = std::function<QColor(const audiocore::Uuid& source)>;

    static constexpr int kMinColumnWidth = 110;
    static constexpr int kGap = 5;

    // One connected input as drawn.
    struct Chip {
        audiocore::Uuid source;
        QString name;
        QColor color;
        QRect rect;        // in this widget
        QString shownName; // the name as drawn: cut with "…" where it does not fit

        // Where its name is drawn, and its ✕.
        QRect nameRect() const;
        QRect cross() const;
        // What its ✕ says it does: its tooltip and accessible name.
        QString disconnectHelp() const { return QStringLiteral("Disconnect ") + name; }
    };

    ConnectedInputs(RouterModel& model, ColorOf colorOf, QWidget* parent = nullptr);

    void refresh(const audiocore::MixOutputStatus& output);

    // The chips as shown, in order.
    const std::vector<Chip>& chips() const { return chips_; }
    // The line shown while no input is connected.
    TextLabel* emptyText() const { return empty_; }
    // How many columns `width` points hold.
    static int columns(int width);
    // What the tooltip says at `point`: the ✕'s help, or the whole of a name cut short; empty elsewhere.
    QString toolTipAt(QPoint point) const;
    // The chip whose ✕ has the keyboard focus; -1 while the widget has none.
    int focusedChip() const { return hasFocus() ? focused_ : -1; }
    // Disconnects the input of chip `index`, as its ✕ does.
    void disconnectChip(int index);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    class Accessible;
    class ChipElement;
    class AccessibleChip;
    class AccessibleCross;
    static QAccessibleInterface* accessible(const QString& key, QObject* object);
    // Tells assistive technologies that the ✕ of the chip of `source` has the keyboard focus.
    void tellCrossFocused(const audiocore::Uuid& source);

    void place();
    int chipHeight() const;
    int crossAt(QPoint point) const;
    void setHovered(int index);
    void paintChip(QPainter& painter, const Chip& chip, int index) const;

    RouterModel& model_;
    ColorOf colorOf_;
    TextLabel* empty_;
    audiocore::Uuid output_;
    std::vector<Chip> chips_;
    int hovered_ = -1; // the chip whose ✕ is under the pointer
    int pressed_ = -1; // the chip whose ✕ is held down
    int focused_ = 0;  // the chip whose ✕ has the focus while the widget has it
    bool keyboardFocus_ = false;
    int lineHeight_ = 0; // of a name
};

} // namespace router
