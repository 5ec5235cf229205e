// What a card does when a card being reordered reaches it. Entering a card other than the dragged one
// moves the dragged card to its place at once, while the drag goes on; dropping on a card ends the
// reordering. The patch bay tells the card when its own grip drag enters or drops; plain text dragged
// in from another program arrives through the desktop's drag and drop, is accepted as a move and, since
// no card is being reordered then, changes nothing.
#pragma once

#include <Uuid.h>

#include <QObject>

#include <functional>
#include <optional>

namespace router {

class ReorderDrop : public QObject {
    Q_OBJECT

public:
    // Reads and sets the card being reordered (the patch bay's).
    struct Dragging {
        std::function<std::optional<audiocore::Uuid>()> get;
        std::function<void(std::optional<audiocore::Uuid>)> set;
    };
    using Move = std::function<void(const audiocore::Uuid& dragged)>;

    // Sits on `card` (its parent) and accepts drops there; `target` is the card's source or output.
    ReorderDrop(QWidget* card, const audiocore::Uuid& target, Dragging dragging, Move move);

    const audiocore::Uuid& target() const { return target_; }
    // A drag entered the card: moves the dragged card here, unless there is none or it is this one.
    void entered();
    // A drag was dropped on the card: the reordering is over.
    void dropped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    audiocore::Uuid target_;
    Dragging dragging_;
    Move move_;
};

} // namespace router
