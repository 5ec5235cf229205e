// The cables: which are listed and in what colour, how they are drawn, and selecting one by a click on
// its band and disconnecting it with its "Disconnect" button; clicks beside the bands reach what lies
// beneath.
#include "ViewFixture.h"

#include <Controls/Button.h>
#include <Look/CableColors.h>
#include <Look/Theme.h>
#include <PatchBay/CableControls.h>
#include <PatchBay/CableList.h>
#include <PatchBay/CableShape.h>
#include <PatchBay/PortDot.h>

#include <QtMath>

#include <cmath>

using namespace viewtest;
using router::Cable;
using router::CableEntry;

namespace {

TEST(CableList, ListsEachConnectionByOutputThenSourceInItsSourcesColour) {
    audiocore::MixSnapshot snapshot;
    const Uuid a = Uuid::random(), b = Uuid::random(), gone = Uuid::random();
    const Uuid x = Uuid::random(), y = Uuid::random();
    snapshot.sources.resize(2);
    snapshot.sources[0].id = a;
    snapshot.sources[1].id = b;
    snapshot.sources[1].muted = true;
    snapshot.outputs.resize(2);
    snapshot.outputs[0].id = x;
    snapshot.outputs[0].sources = {b, a};
    snapshot.outputs[1].id = y;
    snapshot.outputs[1].sources = {a, gone}; // a source the snapshot does not list has no cable
    snapshot.outputs[1].muted = true;
    const std::map<Uuid, int64_t> colors{{b, 9}}; // a has no index

    const auto cables = router::cableList(snapshot, colors);
    EXPECT_EQ(cables, (std::vector<CableEntry>{{{a, x}, router::cableColor(0), false},
                                               {{b, x}, router::cableColor(1), true},
                                               {{a, y}, router::cableColor(0), true}}));
    for (const auto& cable : cables)
        EXPECT_EQ(router::isMuted(snapshot, cable.cable), cable.muted);
    EXPECT_FALSE(router::isMuted(snapshot, Cable{gone, Uuid::random()})) << "missing ends are not muted";
    EXPECT_EQ(router::sourceColor({{a, int64_t(1) << 40}}, a), router::cableColor(0));
    EXPECT_EQ(router::sourceColor({{a, 15}}, a), router::cableColor(7));
}

class CableTest : public ViewTest {
protected:
    // A tone feeding a recorder beside it and a second recorder below it. The cards differ in height, so
    // neither cable is level: points beside a cable are measured across it, square to the curve.
    void SetUp() override {
        ViewTest::SetUp();
        show();
        tone = addTone();
        level = addRecorder();
        below = addRecorder();
        model->engine().connect(tone, level);
        model->engine().connect(tone, below);
        tick();
        from = sourcePort(tone);
        to = bay().ports().at(router::Port::output(level));
    }
    QColor pixel(QPointF at) {
        const QImage image = router::test::picture(*view);
        const qreal ratio = image.devicePixelRatio();
        const QPointF p = inWindow(at);
        return image.pixelColor(int(p.x() * ratio), int(p.y() * ratio));
    }
    QColor drawn(qreal opacity) const {
        return router::Theme::blend(router::Theme::windowBackground(view->palette()),
                                    router::Theme::faded(bay().color(tone), opacity));
    }
    QPointF middle() const { return router::CableShape{from, to}.midpoint(); }
    // The point `distance` points across the first cable from where `fraction` of its length lies
    // (downwards for a positive distance).
    QPointF across(qreal fraction, qreal distance) const {
        const QPainterPath curve = router::CableShape{from, to}.path();
        const qreal angle = qDegreesToRadians(curve.angleAtPercent(fraction));
        // Angles count anticlockwise with y upwards; the normal a quarter turn clockwise points down.
        return curve.pointAtPercent(fraction) + QPointF(std::sin(angle), std::cos(angle)) * distance;
    }

    Uuid tone, level, below;
    QPointF from, to;
};

TEST_F(CableTest, AMutedEndFadesTheCable) {
    EXPECT_TRUE(router::test::near(pixel(middle()), drawn(0.95), 12));
    for (bool sourceEnd : {true, false}) {
        SCOPED_TRACE(sourceEnd);
        if (sourceEnd)
            model->engine().setMuted(tone, true);
        else
            model->engine().setOutputMuted(level, true);
        tick();
        EXPECT_TRUE(bay().isMuted({tone, level}));
        EXPECT_TRUE(router::test::near(pixel(middle()), drawn(0.3), 12));
        model->engine().setMuted(tone, false);
        model->engine().setOutputMuted(level, false);
        tick();
        EXPECT_TRUE(router::test::near(pixel(middle()), drawn(0.95), 12));
    }
}

TEST_F(CableTest, AClickOnTheMiddleOfACableSelectsItAndItsButtonDisconnectsIt) {
    // The band is 16 points wide but leaves out the ends of the cable next to its ports.
    struct Click {
        const char* where;
        QPointF at;
        bool selects;
    };
    for (const Click& c : {Click{"5 points below the middle", across(0.5, 5), true},
                           Click{"5 points above the middle", across(0.5, -5), true},
                           Click{"9 points below the middle", across(0.5, 9), false},
                           Click{"right next to the input's dot", from + QPointF(20, 0), false},
                           Click{"right next to the output's dot", to - QPointF(20, 0), false}}) {
        SCOPED_TRACE(c.where);
        click(c.at);
        EXPECT_EQ(bay().selected().has_value(), c.selects);
        if (bay().selected()) {
            EXPECT_EQ(*bay().selected(), (Cable{tone, level}));
            click(c.at); // the same cable again: deselected
            EXPECT_EQ(bay().selected(), std::nullopt);
        }
    }

    click(middle());
    router::test::settle();
    // Selected: 5 points wide, so 2 points off the curve is on it; with its button at the midpoint.
    EXPECT_TRUE(router::test::near(pixel(across(0.3, 2)), drawn(0.95), 30));
    EXPECT_TRUE(router::test::near(pixel(across(0.3, -2)), drawn(0.95), 30));
    auto* button = bay().disconnectButton();
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), "Disconnect");
    EXPECT_EQ(button->kind(), router::Button::Kind::capsule);
    EXPECT_EQ(button->tint(), bay().color(tone));
    EXPECT_NEAR(QRectF(button->geometry()).center().x(), middle().x(), 1);
    EXPECT_NEAR(QRectF(button->geometry()).center().y(), middle().y(), 1);

    // A click on the other cable selects that one instead.
    const QPointF lower = bay().ports().at(router::Port::output(below));
    click(router::CableShape{from, lower}.midpoint());
    EXPECT_EQ(bay().selected(), (Cable{tone, below}));
    click(middle());
    ASSERT_EQ(bay().selected(), (Cable{tone, level}));

    const auto writes = saves();
    QTest::mouseClick(bay().disconnectButton(), Qt::LeftButton);
    EXPECT_EQ(bay().selected(), std::nullopt);
    tick();
    EXPECT_FALSE(model->isConnected(tone, level));
    EXPECT_EQ(bay().cables().size(), 1u);
    EXPECT_FALSE(bay().disconnectButton()->isVisible());
    EXPECT_EQ(saves(), writes + 1) << "a save follows";
}

TEST_F(CableTest, TheSelectionOutlivesItsCableAndComesBackWithIt) {
    click(middle());
    ASSERT_EQ(bay().selected(), (Cable{tone, level}));
    model->engine().disconnect(tone, level); // elsewhere, e.g. the card's ✕
    tick();
    EXPECT_FALSE(bay().disconnectButton()->isVisible());
    model->connect(tone, level);
    tick();
    EXPECT_EQ(bay().selected(), (Cable{tone, level}));
    EXPECT_TRUE(bay().disconnectButton()->isVisible());
}

TEST_F(CableTest, ClicksBesideTheBandsReachWhatLiesBeneath) {
    // What the window hands a press to, as it hands a person's.
    const auto widgetAt = [&](QPointF at) { return view->childAt(inWindow(at)); };
    EXPECT_EQ(widgetAt(middle()), bay().cableControls());
    EXPECT_EQ(widgetAt(from), bay().portDot(tone));
    EXPECT_EQ(widgetAt(from + QPointF(14, 0)), bay().portDot(tone)) << "the dot's 15 point hit circle";
    const QRectF card = sourceFrame(tone);
    QWidget* onCard = widgetAt(card.center());
    ASSERT_NE(onCard, nullptr);
    EXPECT_TRUE(onCard == bay().sourceCard(tone) || bay().sourceCard(tone)->isAncestorOf(onCard));
    const QPointF empty(card.right() + 40, card.bottom() + 60);
    EXPECT_EQ(bay().cableControls()->cableAt(empty), std::nullopt);
    click(empty);
    EXPECT_EQ(bay().selected(), std::nullopt);
    // The help texts.
    EXPECT_EQ(bay().cableControls()->toolTip(), "Click to select this connection");
    EXPECT_EQ(bay().portDot(tone)->toolTip(),
              "Drag onto an output to connect. Drag onto a connected output to disconnect.");
}

} // namespace
