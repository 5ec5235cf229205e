// The cables' click areas: for each cable the band of its trimmed curve, 16 points wide. The layer lies
// over the gap between the two columns, where every cable runs, above the cables and below the port
// dots, so it never stands in the way of a card. Presses beside the bands go on to the patch bay; a
// click (press and release on the same cable) reports the cable; where bands cross, the cable drawn
// last wins. Its help text and hand pointer show over the bands only.
#pragma once

#include "PatchBay/Cable.h"

#include <QPainterPath>
#include <QWidget>

#include <optional>
#include <vector>

namespace router {

class CableControls : public QWidget {
    Q_OBJECT

public:
    struct Band {
        Cable cable;
        QPainterPath area; // in the parent's coordinates
    };

    explicit CableControls(QWidget* parent = nullptr);

    // The click areas in drawing order.
    void setBands(std::vector<Band> bands);
    // The cable whose band holds `at` (the parent's coordinates), or none.
    std::optional<Cable> cableAt(QPointF at) const;

signals:
    void cableClicked(const Cable& cable);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<Cable> cableUnder(QPointF local) const;

    std::vector<Band> bands_;
    std::optional<Cable> pressed_;
};

} // namespace router
