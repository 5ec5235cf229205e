// Reordering cards by their grips, with presses, moves and releases through the window: a card moves as
// the drag enters another card of its column and slides there; the dragged card is dimmed until the drag
// ends, wherever and however it ends; plain text dropped from another program changes nothing.
#include "ViewFixture.h"

#include <PatchBay/Grip.h>
#include <PatchBay/PortDot.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

using namespace viewtest;

namespace {

class ReorderTest : public ViewTest {
protected:
    // Three tones and two recorders.
    void SetUp() override {
        ViewTest::SetUp();
        show();
        for (int i = 0; i < 3; ++i)
            addTone();
        addRecorder();
        addRecorder();
        tick();
        a = sourceAt(0);
        b = sourceAt(1);
        c = sourceAt(2);
    }
    QPointF gripOf(const Uuid& card) const {
        const router::Grip* grip = bay().grip(card);
        return QPointF(grip->mapTo(&bay(), grip->rect().center()));
    }
    // Picks a card up by its grip: pressed, and moved far enough to start the drag.
    void pickUp(const Uuid& card) {
        press(gripOf(card));
        moveTo(gripOf(card) + QPointF(0, 15));
    }
    std::vector<Uuid> sourceOrder() const {
        std::vector<Uuid> order;
        for (const auto& s : snapshot().sources)
            order.push_back(s.id);
        return order;
    }
    bool dimmed(const Uuid& source) const { return bay().portDot(source)->opacity() < 1; }

    Uuid a, b, c;
};

TEST_F(ReorderTest, EnteringAnotherCardOfTheColumnMovesTheDraggedCardThere) {
    pickUp(a);
    EXPECT_EQ(bay().reordering(), a);
    EXPECT_TRUE(dimmed(a));
    EXPECT_FALSE(dimmed(b));
    EXPECT_EQ(sourceOrder(), (std::vector<Uuid>{a, b, c})) << "still over its own card";

    moveTo(sourceFrame(b).center());
    EXPECT_EQ(sourceOrder(), (std::vector<Uuid>{b, a, c})) << "moved as the drag entered the next card";
    EXPECT_TRUE(bay().inputs()->sliding());
    // The cards slide for 0.15 s; the dragged one is now under the pointer, so nothing moves again.
    ASSERT_TRUE(waitFor([&] { return !bay().inputs()->sliding(); }, 1000));
    moveTo(sourceFrame(a).center() + QPointF(0, 3));
    EXPECT_EQ(sourceOrder(), (std::vector<Uuid>{b, a, c}));

    // A card of the other column is no place for an input.
    moveTo(outputFrame(outputAt(1)).center());
    EXPECT_EQ(sourceOrder(), (std::vector<Uuid>{b, a, c}));
    EXPECT_EQ(snapshot().outputs.size(), 2u);

    moveTo(sourceFrame(c).center());
    EXPECT_EQ(sourceOrder(), (std::vector<Uuid>{b, c, a}));
    release(sourceFrame(a).center());
    EXPECT_EQ(bay().reordering(), std::nullopt);
    EXPECT_FALSE(dimmed(a));
    tick();
    EXPECT_EQ(bay().inputs()->cards().at(2), static_cast<QWidget*>(bay().sourceCard(a)))
        << "laid out in order";
}

TEST_F(ReorderTest, OutputsReorderTheSameWay) {
    const Uuid first = outputAt(0), second = outputAt(1);
    pickUp(first);
    moveTo(outputFrame(second).center());
    EXPECT_EQ(outputAt(0), second);
    release(outputFrame(second).center());
    EXPECT_EQ(bay().reordering(), std::nullopt);
}

TEST_F(ReorderTest, ADragDroppedOutsideEveryCardOrCancelledLeavesNoCardDimmed) {
    pickUp(b);
    const QPointF nowhere(bay().width() / 2.0, sourceFrame(c).bottom() + 80);
    moveTo(nowhere);
    release(nowhere);
    EXPECT_EQ(bay().reordering(), std::nullopt);
    EXPECT_FALSE(dimmed(b));

    pickUp(b);
    ASSERT_EQ(bay().reordering(), b);
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_EQ(bay().reordering(), std::nullopt);
    EXPECT_FALSE(dimmed(b));
    moveTo(sourceFrame(c).center()); // the button is still down, but the drag is over
    release(sourceFrame(c).center());
    EXPECT_EQ(sourceOrder(), (std::vector<Uuid>{a, b, c}));
}

TEST_F(ReorderTest, AReorderingLivesThroughTicks) {
    router::Grip* const grip = bay().grip(a);
    pickUp(a);
    tick();
    addTone();
    tick();
    EXPECT_EQ(bay().grip(a), grip);
    EXPECT_EQ(bay().reordering(), a);
    EXPECT_TRUE(dimmed(a)) << "a refresh keeps the dragged card dimmed";
    moveTo(sourceFrame(b).center());
    tick();
    release(sourceFrame(b).center());
    EXPECT_EQ(sourceOrder().at(1), a);
    EXPECT_EQ(bay().reordering(), std::nullopt);
}

TEST_F(ReorderTest, PlainTextDroppedFromAnotherProgramIsAcceptedAndChangesNothing) {
    QWidget* card = bay().sourceCard(b);
    QMimeData text;
    text.setText("Hello from another program");
    const QPoint at = card->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(card, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::MoveAction);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(card, &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(card, &drop);
    EXPECT_TRUE(drop.isAccepted());
    tick();
    EXPECT_EQ(sourceOrder(), (std::vector<Uuid>{a, b, c}));
    EXPECT_EQ(bay().reordering(), std::nullopt);
    EXPECT_EQ(saves(), 0u);
}

} // namespace
