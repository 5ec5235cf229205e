// Dragging a cable from an input's dot onto an output, with presses, moves and releases through the
// window: the 2 point threshold, the widened frames around the output cards, the dashed cable and its
// red "Release to disconnect", connecting and disconnecting on release, and drags that live through
// ticks, Escape and a source that goes away.
#include "ViewFixture.h"

#include <Look/CardFrame.h>
#include <PatchBay/DragLayer.h>
#include <PatchBay/PortDot.h>

#include <Look/Theme.h>
#include <QScrollArea>
#include <QScrollBar>

#include <functional>

using namespace viewtest;

namespace {

class DragTest : public ViewTest {
protected:
    // A tone and two recorders, nothing connected.
    void SetUp() override {
        ViewTest::SetUp();
        show();
        tone = addTone();
        first = addRecorder();
        second = addRecorder();
        tick();
        dot = sourcePort(tone);
    }
    // Drags from the tone's dot and lets go at `at`; the model publishes what came of it.
    void dragTo(QPointF at) {
        drag(dot, at);
        tick();
    }
    bool connected(const Uuid& output) const { return model->isConnected(tone, output); }
    const std::optional<router::DragLayer::Picture>& drawn() const { return bay().dragLayer()->picture(); }
    // A point of the patch bay in the drag layer's coordinates (the window's).
    QPointF onLayer(QPointF at) const { return QPointF(bay().mapTo(view.get(), at.toPoint())); }

    Uuid tone, first, second;
    QPointF dot;
};

TEST_F(DragTest, APointerThatMovesLessThanTwoPointsDragsNothing) {
    press(dot);
    moveTo(dot + QPointF(1, 0));
    EXPECT_EQ(bay().dragFrom(), std::nullopt);
    EXPECT_FALSE(bay().dragLayer()->isVisible());
    moveTo(dot + QPointF(2, 0));
    EXPECT_EQ(bay().dragFrom(), tone) << "2 points begin the drag";
    EXPECT_TRUE(bay().dragLayer()->isVisible());
    release(dot + QPointF(2, 0));
    EXPECT_EQ(bay().dragFrom(), std::nullopt);
    EXPECT_FALSE(bay().dragLayer()->isVisible());
}

TEST_F(DragTest, ReleasingNearAnOutputCardConnectsWithinItsWidenedFrame) {
    const QRectF top = outputFrame(first);
    const QRectF bottom = outputFrame(second);
    struct Case {
        const char* where;
        QPointF at;
        std::optional<Uuid> output; // connected by the release
    };
    for (const Case& c : {
             Case{"on the card", top.center(), first},
             Case{"20 points left of it", QPointF(top.left() - 20, top.center().y()), first},
             Case{"25 points left of it", QPointF(top.left() - 25, top.center().y()), std::nullopt},
             Case{"on the widened left edge", QPointF(top.left() - 24, top.center().y()), first},
             Case{"5 points above the top card", QPointF(top.center().x(), top.top() - 5), first},
             Case{"on the widened top edge", QPointF(top.center().x(), top.top() - 6), first},
             Case{"7 points above the top card", QPointF(top.center().x(), top.top() - 7), std::nullopt},
             Case{"5 points below the bottom card", QPointF(bottom.center().x(), bottom.bottom() + 5),
                  second},
             Case{"7 points below the bottom card", QPointF(bottom.center().x(), bottom.bottom() + 7),
                  std::nullopt},
             Case{"on the widened bottom edge", QPointF(bottom.center().x(), bottom.bottom() + 6),
                  std::nullopt},
             Case{"in the middle of the patch bay", QPointF(top.left() - 120, bottom.bottom() + 40),
                  std::nullopt},
         }) {
        SCOPED_TRACE(c.where);
        dragTo(c.at);
        EXPECT_EQ(connected(first), c.output == first);
        EXPECT_EQ(connected(second), c.output == second);
        EXPECT_FALSE(bay().dragLayer()->isVisible()) << "the dashed cable is gone";
        EXPECT_FALSE(bay().outputCard(first)->highlighted());
        model->engine().disconnect(tone, first);
        model->engine().disconnect(tone, second);
        tick();
    }
}

TEST_F(DragTest, TheDashedCableSnapsToTheOutputUnderThePointerAndTurnsRedWhereItWouldDisconnect) {
    const auto firstPort = [&] { return bay().ports().at(router::Port::output(first)); };
    press(dot);
    const QPointF free = dot + QPointF(60, 40);
    moveTo(free);
    ASSERT_TRUE(drawn());
    EXPECT_EQ(drawn()->from, onLayer(dot));
    EXPECT_EQ(drawn()->to, onLayer(free)) << "the pointer, with no output under it";
    EXPECT_EQ(drawn()->color, bay().color(tone));
    EXPECT_FALSE(drawn()->disconnectAt);

    const QPointF over = outputFrame(first).center();
    moveTo(over);
    EXPECT_EQ(bay().dropTarget(), first);
    EXPECT_EQ(drawn()->to, onLayer(firstPort())) << "snapped to the output's port";
    EXPECT_EQ(drawn()->color, bay().color(tone));
    EXPECT_TRUE(bay().outputCard(first)->highlighted());
    EXPECT_EQ(bay().outputDot(first)->color(), router::Theme::accent(view->palette()));
    EXPECT_FALSE(bay().outputCard(second)->highlighted());
    release(over);
    tick();
    ASSERT_TRUE(connected(first));
    EXPECT_FALSE(bay().outputCard(first)->highlighted());
    EXPECT_EQ(bay().outputDot(first)->color(), router::Theme::tertiaryLabel(view->palette()));

    // Onto the output it feeds now (whose card grew a line for the tone, so its port moved down): red,
    // with the label following the pointer.
    const auto writes = saves();
    press(dot);
    moveTo(dot + QPointF(10, 0));
    const QPointF pointer = outputFrame(first).center() + QPointF(30, 5);
    moveTo(pointer);
    ASSERT_TRUE(drawn());
    EXPECT_EQ(drawn()->color, router::Theme::red(view->palette()));
    EXPECT_EQ(drawn()->to, onLayer(firstPort()));
    ASSERT_TRUE(drawn()->disconnectAt);
    EXPECT_EQ(*drawn()->disconnectAt, onLayer(pointer));
    EXPECT_EQ(bay().dragLayer()->labelRect().center(), onLayer(pointer) + QPointF(-70, -18));
    router::test::settle();
    release(pointer);
    tick();
    EXPECT_FALSE(connected(first));
    EXPECT_EQ(saves(), writes + 1) << "a save follows";
}

TEST_F(DragTest, ADragLivesThroughTicksWhileSourcesAndOutputsComeAndGo) {
    router::PortDot* const handle = bay().portDot(tone);
    press(dot);
    moveTo(dot + QPointF(40, 0));
    const Uuid other = addTone();
    tick();
    moveTo(outputFrame(second).center());
    model->engine().removeOutput(first);
    tick();
    tick();
    EXPECT_EQ(bay().portDot(tone), handle);
    EXPECT_EQ(bay().dragFrom(), tone);
    EXPECT_TRUE(bay().dragLayer()->isVisible());
    EXPECT_EQ(bay().dropTarget(), std::nullopt) << "the card moved up, away from the pointer";
    EXPECT_FALSE(bay().outputCard(second)->highlighted());
    EXPECT_NE(bay().sourceCard(other), nullptr);
    const QPointF at = outputFrame(second).center();
    moveTo(at);
    release(at);
    tick();
    EXPECT_TRUE(connected(second));
}

// More outputs than the window has room for: holding the dragged cable at the bottom of the patch bay
// scrolls the outputs below into view, and the cable goes on to the one the pointer comes to.
TEST_F(DragTest, HeldAtTheBottomEdgeADragScrollsToOutputsOutOfView) {
    for (int i = 0; i < 8; ++i)
        addRecorder();
    tick();
    const Uuid last = snapshot().outputs.back().id;
    QScrollBar* bar = view->patchScroll()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the outputs do not fit";
    QWidget* viewport = view->patchScroll()->viewport();

    press(dot);
    moveTo(dot + QPointF(40, 0));
    const QPoint held =
        viewport->mapTo(view->window(), QPoint(viewport->width() / 2 + 100, viewport->height() - 4));
    QTest::mouseMove(window(), held);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }, 5000));
    EXPECT_EQ(bay().dragPoint(), QPointF(bay().mapFrom(view->window(), held)))
        << "the pointer held still, so the drag is where the content brought it";
    const QPointF onLast = outputFrame(last).center();
    moveTo(onLast);
    release(onLast);
    tick();
    EXPECT_TRUE(connected(last));
    EXPECT_EQ(bar->value(), bar->maximum()) << "the patch bay stays where the drag took it";
}

TEST_F(DragTest, EscapeOrTheSourceGoingAwayEndsTheDragAndChangesNothing) {
    const std::pair<const char*, std::function<void()>> ends[] = {
        {"Escape", [&] { QTest::keyClick(window(), Qt::Key_Escape); }},
        {"the source goes away",
         [&] {
             model->engine().removeSource(tone);
             tick();
         }},
    };
    for (const auto& [how, end] : ends) {
        SCOPED_TRACE(how);
        press(dot);
        moveTo(outputFrame(first).center());
        ASSERT_TRUE(bay().outputCard(first)->highlighted());
        end();
        EXPECT_EQ(bay().dragFrom(), std::nullopt);
        EXPECT_FALSE(bay().dragLayer()->isVisible());
        EXPECT_FALSE(bay().outputCard(first)->highlighted());
        // The button is still down, but the drag is over: letting go on an output does nothing.
        moveTo(outputFrame(second).center());
        release(outputFrame(second).center());
        tick();
        for (const auto& output : snapshot().outputs)
            EXPECT_TRUE(output.sources.empty());
    }
}

} // namespace
