/*
 * Drives a VolumeSlider through the mouse and key events a person makes, and checks the gain it
 * shows and the gainSet signals it sends. The fixture shows the slider at a fixed width, so pixel
 * positions map to stable gains. dbAt turns a pixel into the gain the slider should pick, sets
 * lists every gainSet so far, and mid aims at the groove's vertical middle. Gains given by setDb
 * must show without being sent back, while a drag, an arrow key, a double-click or the reset
 * button each send them.
 */
#include "WindowTestSupport.h"

#include <Controls/Button.h>
#include <Controls/VolumeSlider.h>
#include <Look/PercentText.h>
#include <Look/TabularLabel.h>

#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <QtMath>

#include <cmath>

namespace router {
namespace {

class VolumeSliderTest : public testing::Test {
protected:
    void SetUp() override {
        // The width is set before showing so that showAndSettle keeps it instead of taking the
        // size hint; the height is taken from the hint once the widget has been shown and laid
        // out.
        view.resize(260, 20);
        test::showAndSettle(view);
        view.resize(260, view.sizeHint().height());
        QApplication::processEvents();
    }

    // The gain at x points into the slider, as the hand puts it there.
    double dbAt(int x) const {
        // The groove is taken to run from 7 points in at each end. A slider 214 wide spans 200, so
        // x = 107 gives 0.5, then 0.5 × 7200 = 3600, and 3600 / 100 − 60 = −24 dB. The 72 dB range
        // runs from −60 to 12 and is rounded to hundredths of a decibel.
        const double span = view.slider()->width() - 14;
        const double at = std::clamp((x - 7) / span, 0.0, 1.0);
        return std::round(at * 7200) / 100 - 60;
    }

    std::vector<double> sets() const {
        std::vector<double> out;
        for (const auto& args : spy)
            out.push_back(args.at(0).toDouble());
        return out;
    }

    QPoint mid(int x) const { return QPoint(x, view.slider()->height() / 2); }

    // Members are built in declaration order, so this stays above view, and spy comes after the
    // widget it watches.
    QApplication& application = test::app(); // before any widget
    VolumeSlider view;
    QSignalSpy spy{&view, &VolumeSlider::gainSet};
};

TEST_F(VolumeSliderTest, ShowsTheGainItIsGivenWithoutAskingForIt) {
    // The expected texts follow 100 × 10^(dB/20), rounded: 12 dB gives 398% and −6 dB gives 50%.
    // Reset is offered only when that text is not 100%, so 0.04 dB has no reset and −0.05 dB (99%)
    // has one. The slider value is the gain in hundredths clamped to −60…12, so 30 dB reads 3162%
    // while the slider stays at 1200.
    const struct {
        double db;
        const char* text;
        bool canReset;
    } cases[] = {
        {-60, "Off", true},   {0, "100%", false}, {12, "398%", true},  {0.04, "100%", false},
        {-0.05, "99%", true}, {-6, "50%", true},  {30, "3162%", true}, // a stored gain past the slider's end
    };
    for (const auto& c : cases) {
        view.setDb(c.db);
        EXPECT_EQ(view.label()->text().toStdString(), c.text) << c.db;
        EXPECT_EQ(view.resetButton()->isEnabled(), c.canReset) << c.db;
        EXPECT_EQ(view.slider()->value(), std::lround(std::clamp(c.db, -60.0, 12.0) * 100)) << c.db;
    }
    // None of the setDb calls may emit gainSet.
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(VolumeSliderTest, EveryStepOfADragSetsTheGainAndSnapshotsDoNotFightTheHand) {
    view.setDb(0);
    QSlider* slider = view.slider();
    QTest::mousePress(slider, Qt::LeftButton, {}, mid(20));
    QTest::mouseMove(slider, mid(60));
    // A snapshot arrives with the old gain while the hand is still down.
    view.setDb(-12);
    // The hand wins: db() still holds the gain under the pointer, not the −12 just given.
    EXPECT_NEAR(view.db(), dbAt(60), 1e-9);
    QTest::mouseMove(slider, mid(120));
    EXPECT_EQ(view.label()->text(), percentText(dbAt(120)));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, mid(120));

    const std::vector<double> seen = sets();
    // The press, two moves and the release give at least three sets, and the first one is where
    // the press landed.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_NEAR(seen.front(), dbAt(20), 1e-9);
    EXPECT_NEAR(seen.back(), dbAt(120), 1e-9);
    for (double db : seen)
        EXPECT_NE(db, -12) << "the snapshot's value was never sent back";

    // Let go: the next snapshot shows again.
    view.setDb(-12);
    // −12 dB is −1200 hundredths, and 10^(−12/20) ≈ 0.251 shows as 25%.
    EXPECT_EQ(slider->value(), -1200);
    EXPECT_EQ(view.label()->text(), "25%");
}

TEST_F(VolumeSliderTest, TakingTheKnobDoesNotMoveIt) {
    view.setDb(-30);
    QSlider* slider = view.slider();
    // −30 dB lies 30 of the 72 dB above the bottom, measured along the groove from x = 7. Pressing
    // 3 points off that centre lands on the knob, and the knob must not jump to the press point.
    const int knobCentre = int(std::lround(7 + (slider->width() - 14) * (30.0 / 72)));
    QTest::mousePress(slider, Qt::LeftButton, {}, mid(knobCentre + 3));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, mid(knobCentre + 3));
    EXPECT_EQ(slider->value(), -3000);
}

TEST_F(VolumeSliderTest, DoubleClickOnThePercentOrResetAsksForZeroOnce) {
    view.setDb(-6);
    QTest::mouseDClick(view.label(), Qt::LeftButton);
    EXPECT_EQ(sets(), std::vector<double>{0});
    EXPECT_EQ(view.label()->text(), "100%");

    spy.clear();
    view.setDb(7.5);
    QTest::mouseClick(view.resetButton(), Qt::LeftButton);
    EXPECT_EQ(sets(), std::vector<double>{0});
    EXPECT_FALSE(view.resetButton()->isEnabled());

    spy.clear();
    QTest::mouseClick(view.resetButton(), Qt::LeftButton); // disabled at 0 dB
    EXPECT_EQ(spy.count(), 0);
}

// How dark the darkest pixel of the button is against the pale ground, from 0 (not at all) to 1.
double ink(QWidget& widget) {
    const QImage image = test::picture(widget);
    const QColor ground = widget.palette().color(QPalette::Window);
    double darkest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            darkest = std::max(darkest, double(ground.lightness() - image.pixelColor(x, y).lightness()));
    }
    // Dividing by the ground's lightness gives 1 for a black pixel and 0 for a pixel like the
    // ground. Pixels lighter than the ground never count, because darkest starts at 0.
    return darkest / ground.lightness();
}

TEST_F(VolumeSliderTest, ADisabledResetIsDrawnAtAThirdOfItsStrength) {
    view.setPalette(test::lightPalette());
    view.setAutoFillBackground(true);
    view.setDb(-3);
    const double enabled = ink(*view.resetButton());
    view.setDb(0.04);
    const double disabled = ink(*view.resetButton());
    EXPECT_GT(enabled, 0.3);
    // −3 dB keeps reset enabled and 0.04 dB (100%) disables it. The light palette draws disabled
    // text at 35% alpha, which is the strength this ratio looks for.
    EXPECT_NEAR(disabled / enabled, 0.35, 0.06);
}

TEST_F(VolumeSliderTest, ArrowKeysStepByOneDecibel) {
    view.setDb(-10);
    view.slider()->setFocus();
    QTest::keyClick(view.slider(), Qt::Key_Right);
    QTest::keyClick(view.slider(), Qt::Key_Right);
    QTest::keyClick(view.slider(), Qt::Key_Left);
    // From −10 dB, each key press sends one set a whole decibel away.
    EXPECT_EQ(sets(), (std::vector<double>{-9, -8, -9}));
}

TEST_F(VolumeSliderTest, NamesItsControlsForAssistiveTechnology) {
    EXPECT_EQ(view.slider()->accessibleName(), "Volume");
    EXPECT_EQ(view.label()->toolTip(), "Double-click to reset to 100%");
    EXPECT_EQ(view.label()->accessibleName(), view.label()->text());
    EXPECT_EQ(view.resetButton()->toolTip(), "Reset to 100%");
    EXPECT_EQ(view.resetButton()->accessibleName(), "Reset to 100%");
}

// Tab gives the slider the keyboard: a ring shows all round its knob, over the filled part of the track
// as well as the empty one, in a light and a dark palette.
TEST_F(VolumeSliderTest, AFocusedSliderShowsARingAllRoundItsKnob) {
    view.setDb(0);
    QSlider* slider = view.slider();
    for (const auto& [name, palette] :
         {std::pair{"light", test::lightPalette()}, std::pair{"dark", test::darkPalette()}}) {
        view.setPalette(palette);
        view.setAutoFillBackground(true);
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        // Focus is cleared first so that the before picture has no ring, on the second palette's
        // pass as well.
        slider->clearFocus();
        test::settle();
        const QImage before = slider->grab().toImage();
        slider->setFocus(Qt::TabFocusReason);
        test::settle();
        const QImage after = slider->grab().toImage();
        // Grabbed images are in device pixels, so points are scaled by this ratio before sampling.
        const qreal ratio = after.devicePixelRatio();
        // The knob's centre, from where the value puts it.
        const qreal span = slider->width() - 14;
        const QPointF centre(7 + span * (slider->value() - slider->minimum()) /
                                     (slider->maximum() - slider->minimum()),
                             slider->height() / 2.0);
        int seen = 0, around = 0;
        // Twelve samples, one every 30°, lie on a circle of radius 7 around the knob centre. A
        // sample outside the image is left out of both counts; every sample inside must differ
        // from the unfocused picture by more than 50 in some channel.
        for (int degrees = 0; degrees < 360; degrees += 30) {
            const qreal a = qDegreesToRadians(qreal(degrees));
            const QPointF at = centre + QPointF(std::cos(a), std::sin(a)) * 7.0;
            const QPoint pixel = (at * ratio).toPoint();
            if (!QRect(QPoint(), after.size()).contains(pixel))
                continue;
            ++around;
            const bool changed = !test::near(before.pixelColor(pixel), after.pixelColor(pixel), 50);
            seen += changed;
        }
        EXPECT_EQ(seen, around) << "the ring shows all round the knob";
        test::savePicture(view, QString("focus-slider-%1").arg(name));
    }
}

} // namespace
} // namespace router
