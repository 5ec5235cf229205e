// The inputs connected to an output, in the order of the inputs column: one chip per input with a dot of
// its cable colour, its name and a ✕ that disconnects it, in a grid whose columns adapt to the card's
// width (each at least 110 points, 5 points apart). Without inputs, one line says how to connect one.
//
// Chips are kept by source and updated in place; a chip is made or dropped only when a cable comes or
// goes, and the grid is laid out again only then or when the width changes.
#pragma once

#include <MixOutputStatus.h>
#include <Uuid.h>

#include <QColor>
#include <QWidget>

#include <functional>
#include <vector>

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

    ConnectedInputs(RouterModel& model, ColorOf colorOf, QWidget* parent = nullptr);

    void refresh(const audiocore::MixOutputStatus& output);

    // The chips as shown, in order.
    std::vector<QWidget*> chips() const;
    // The line shown while no input is connected.
    TextLabel* emptyText() const { return empty_; }
    // How many columns `width` points hold.
    static int columns(int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Chip;

    void place();
    int chipHeight() const;

    RouterModel& model_;
    ColorOf colorOf_;
    TextLabel* empty_;
    std::vector<Chip*> chips_;
};

} // namespace router
