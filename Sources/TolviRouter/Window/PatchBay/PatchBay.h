// The patch bay: the inputs column on the left, the outputs column on the right, at least 120 points
// apart, and the cables between them. From back to front: the cables (painted here, behind the cards),
// the two columns of cards, the cables' click areas with the "Disconnect" button of the selected
// cable, the port dots, and on top the cable being dragged.
//
// The patch bay holds the window's interaction state: where every port and output card is, the cable
// being dragged from an input's dot, the selected cable and the card being reordered by its grip. All
// else it shows comes from the routing model's published state: refresh() brings the cards, dots and
// cables up to date in place, keyed by source and output id, each time the model publishes. A cable
// drag, a reordering, the selection and whatever the user is doing inside a card survive every refresh.
//
// Every point and frame here is in the patch bay's own coordinates.
#pragma once

#include "PatchBay/Cable.h"
#include "PatchBay/CableList.h"
#include "PatchBay/LayoutReports.h"
#include "PatchBay/ReorderDrop.h"

#include <Uuid.h>

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <optional>
#include <unordered_map>
#include <vector>

namespace router {

class Button;
class CableControls;
class CardColumn;
class DragLayer;
class Grip;
class OutputCard;
class PortDot;
class RouterModel;
class SourceCard;
struct DesktopServices;

class PatchBay : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumGap = 120;
    static constexpr qreal kCableWidth = 2.5;
    static constexpr qreal kSelectedCableWidth = 5;
    static constexpr qreal kCableOpacity = 0.95;
    static constexpr qreal kMutedCableOpacity = 0.3;
    // How far around an output card a dragged cable still finds it.
    static constexpr qreal kDropSlackX = 24;
    static constexpr qreal kDropSlackY = 6;
    static constexpr qreal kReorderOpacity = 0.5;

    // `desktop`: what the output cards ask of the desktop; it outlives the patch bay. `overlayHost`: the
    // widget the dragged cable is drawn over, so that it follows the pointer out of the patch bay (the
    // window's content); the patch bay itself when none.
    PatchBay(RouterModel& model, const DesktopServices& desktop, QWidget* overlayHost = nullptr,
             QWidget* parent = nullptr);
    ~PatchBay() override;

    // Brings cards, dots and cables up to date with the model's published state.
    void refresh();
    // Whether the cards show the published snapshot in all but its levels (the meters' peaks and what
    // else moves on every tick), so that refreshLevels() brings them up to date.
    bool showsAllButLevels() const;
    // Brings the levels up to date on every card: only meters repaint.
    void refreshLevels();

    // --- Interaction state ---
    // The centre of every port dot, and the frame of every output card.
    const PortPositions::Value& ports() const { return ports_; }
    const OutputFrames::Value& outputFrames() const { return outputFrames_; }
    // The source whose dot is being dragged, and the pointer of that drag.
    const std::optional<audiocore::Uuid>& dragFrom() const { return dragFrom_; }
    QPointF dragPoint() const { return dragPoint_; }
    // The output under the dragged cable's end: the first whose frame, widened by 24 points left and
    // right and 6 points above and below, holds the pointer (left and top edges in, right and bottom
    // edges out).
    std::optional<audiocore::Uuid> dropTarget() const;
    const std::optional<Cable>& selected() const { return selected_; }
    const std::optional<audiocore::Uuid>& reordering() const { return reordering_; }

    // --- What is drawn, as the model publishes it ---
    const std::vector<CableEntry>& cables() const { return cables_; }
    QColor color(const audiocore::Uuid& source) const;
    bool isMuted(const Cable& cable) const;

    // --- The views, by source or output ---
    CardColumn* inputs() const { return inputs_; }
    CardColumn* outputs() const { return outputs_; }
    SourceCard* sourceCard(const audiocore::Uuid& source) const;
    OutputCard* outputCard(const audiocore::Uuid& output) const;
    // The dot of a source (draggable) or of an output (where its cables end).
    PortDot* portDot(const audiocore::Uuid& source) const;
    PortDot* outputDot(const audiocore::Uuid& output) const;
    Grip* grip(const audiocore::Uuid& card) const;
    CableControls* cableControls() const { return controls_; }
    DragLayer* dragLayer() const { return dragLayer_; }
    // The selected cable's button; hidden while no listed cable is selected.
    Button* disconnectButton() const { return disconnect_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A refresh brought one new card: an input or output the user just added (a restored patch brings
    // its cards together). It is in its column, though maybe not placed yet.
    void cardAdded(QWidget* card);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // One card with the views the patch bay made for it.
    template <class Card>
    struct Entry {
        Card* card = nullptr;
        PortDot* dot = nullptr;
        Grip* grip = nullptr;
        ReorderDrop* drop = nullptr;
    };
    // A cable as painted: its ends are known. The curve and the area it covers are worked out once.
    struct DrawnCable {
        CableEntry entry;
        QPointF from;
        QPointF to;
        bool selected = false;
        QPainterPath path;
        QRect bounds;

        bool sameShape(const DrawnCable& other) const {
            return entry.cable == other.entry.cable && from == other.from && to == other.to;
        }
        bool sameLook(const DrawnCable& other) const {
            return sameShape(other) && entry == other.entry && selected == other.selected;
        }
    };

    template <class Card, class Status, class Make, class Update>
    void reconcile(std::unordered_map<audiocore::Uuid, Entry<Card>>& entries, CardColumn* column,
                   const std::vector<Status>& statuses, Make make, Update update);
    template <class Card>
    void forget(Entry<Card>& entry);
    Entry<SourceCard> makeSource(const audiocore::Uuid& id);
    Entry<OutputCard> makeOutput(const audiocore::Uuid& id);
    Grip* makeGrip(const audiocore::Uuid& id);
    ReorderDrop::Dragging dragging();
    void connectDot(PortDot* dot);

    void placeColumns();
    // Places the dots on their cards' edges and collects the ports and output frames from them.
    void collectLayout();
    void updateCables();
    // Draws the cables into cableImage_ where it is stale.
    void renderCables();
    // Makes cableImage_ cover `to`, keeping what it holds of it already.
    void moveCableImage(const QRect& to, qreal ratio);
    // The part of the patch bay that the scroll area and the window show.
    QRect shownArea() const;
    void updateDisconnectButton();

    // The cable drag.
    void dragMoved(QPointF at);
    void dragReleased(QPointF at);
    void endDrag();
    void showDrag();
    void setDropHighlight(const std::optional<audiocore::Uuid>& target);

    // Selection and reordering.
    void toggleSelection(const Cable& cable);
    void disconnectSelected();
    void setReordering(std::optional<audiocore::Uuid> card);
    void applyOpacity();
    void reorderMoved(QPointF at);
    void reorderDropped(QPointF at);
    ReorderDrop* dropAt(QPointF at) const;
    void moveCard(CardColumn* column, const audiocore::Uuid& dragged, const audiocore::Uuid& target);

    RouterModel& model_;
    const DesktopServices& desktop_;
    CardColumn* inputs_;
    CardColumn* outputs_;
    CableControls* controls_;
    Button* disconnect_;
    DragLayer* dragLayer_;
    std::unordered_map<audiocore::Uuid, Entry<SourceCard>> sources_;
    std::unordered_map<audiocore::Uuid, Entry<OutputCard>> outputEntries_;

    PortPositions::Value ports_;
    OutputFrames::Value outputFrames_;
    std::optional<audiocore::Uuid> dragFrom_;
    QPointF dragPoint_;
    std::optional<audiocore::Uuid> highlighted_; // the output drawn as the drop target
    std::optional<Cable> selected_;
    std::optional<audiocore::Uuid> reordering_;
    std::optional<audiocore::Uuid> lastEntered_; // the card a grip drag is over
    bool slideNext_ = false;                     // the next order change comes from a grip drag

    std::vector<CableEntry> cables_;
    std::vector<DrawnCable> drawn_;
    // The cables as last drawn, on a clear ground at the screen's pixel ratio, over cableImageRect_ (the
    // shown part of the patch bay). Painting copies from it, so a repaint for
    // something else (the dragged cable above, a card's text) strokes no cable again; only the parts
    // where cables changed are drawn again, and only when next shown.
    QImage cableImage_;
    QRect cableImageRect_;
    QRegion cableImageStale_;
};

} // namespace router
