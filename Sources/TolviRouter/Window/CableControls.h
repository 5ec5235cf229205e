// The cables' click areas, laid over the cards: for each cable the band of its trimmed curve, 16 points
// wide, and nothing else. The layer takes presses only inside the bands (its mask), so a click anywhere
// else reaches the card or control beneath. A click (press and release on the same cable) reports the
// cable; where bands cross, the cable drawn last wins.
#pragma once

#include "Cable.h"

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
        QPainterPath area;
    };

    explicit CableControls(QWidget* parent = nullptr);

    // The click areas, in the layer's coordinates, in drawing order.
    void setBands(std::vector<Band> bands);
    // The cable whose band holds `at`, or none.
    std::optional<Cable> cableAt(QPointF at) const;

signals:
    void cableClicked(const Cable& cable);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMask();

    std::vector<Band> bands_;
    std::optional<Cable> pressed_;
    bool maskPending_ = false;
};

} // namespace router
