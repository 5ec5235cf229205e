#include "WindowTestSupport.h"

#include <Controls/LevelMeter.h>
#include <Look/Theme.h>

#include <QPaintEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace router {
namespace {

class LevelMeterTest : public testing::Test {
protected:
    void SetUp() override {
        meter.setPalette(test::lightPalette());
        meter.setTint(tint);
        meter.resize(103, 6);
        test::showAndSettle(meter);
    }

    QApplication& application = test::app(); // before any widget
    const QColor tint = QColor(60, 200, 170);
    LevelMeter meter;
};

TEST_F(LevelMeterTest, DrawsEachPeakOnADecibelScaleAndClippingInRed) {
    const QColor red = Theme::red(test::lightPalette());
    const struct {
        std::vector<float> peak;
        qreal left, right; // filled width of each 50 point bar
        bool leftRed, rightRed;
    } cases[] = {
        {{1.0f, 0.0f}, 50, 0, true, false},
        {{0.999f, 0.5f},
         50 * (1 + 20 * std::log10(0.999) / 60),
         50 * (1 + 20 * std::log10(0.5) / 60),
         true,
         false},
        {{0.001f, 0.0005f}, 0, 0, false, false}, // -60 dBFS and below
        {{0.5f}, 50 * (1 + 20 * std::log10(0.5) / 60), 0, false, false},
        {{}, 0, 0, false, false},
        {{2.0f, -0.5f}, 50, 0, true, false}, // over full scale stays full; a negative peak is silence
        {{NAN, 0.9989f}, 0, 50 * (1 + 20 * std::log10(0.9989) / 60), false, false},
        {{1.0f, 1.0f, 1.0f}, 50, 50, true, true}, // a third channel is not shown
    };
    for (const auto& c : cases) {
        meter.setPeak(c.peak);
        SCOPED_TRACE(testing::Message() << "peaks " << testing::PrintToString(c.peak));
        const LevelMeter::Bar left = meter.bar(0), right = meter.bar(1);
        EXPECT_EQ(left.track, QRectF(0, 0, 50, 6));
        EXPECT_EQ(right.track, QRectF(53, 0, 50, 6));
        EXPECT_NEAR(left.level.width(), c.left, 1e-3);
        EXPECT_NEAR(right.level.width(), c.right, 1e-3);
        EXPECT_EQ(left.level.left(), 0);
        EXPECT_EQ(right.level.left(), 53);
        EXPECT_EQ(left.color, c.leftRed ? red : tint);
        EXPECT_EQ(right.color, c.rightRed ? red : tint);
    }
}

TEST_F(LevelMeterTest, PaintsWhatItReports) {
    const float peak[] = {1.0f, 0.1f}; // red and full; -20 dBFS is two thirds of the bar
    meter.setPeak(peak);
    const QImage image = test::picture(meter);
    const qreal r = image.devicePixelRatio();
    auto at = [&](qreal x) { return image.pixelColor(int(x * r), int(3 * r)); };
    EXPECT_TRUE(test::near(at(25), Theme::red(meter.palette())));
    EXPECT_TRUE(test::near(at(53 + 20), tint));
    EXPECT_FALSE(test::near(at(53 + 40), tint)); // past the level: the track
    EXPECT_FALSE(test::near(at(51.5), tint));    // the gap between the bars
}

// Records the region of every paint the meter receives.
class PaintSpy : public QObject {
public:
    std::vector<QRegion> regions;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

TEST_F(LevelMeterTest, RepaintsOnlyTheBarsThatChanged) {
    const float first[] = {0.5f, 0.5f};
    meter.setPeak(first);
    QApplication::processEvents();
    PaintSpy spy;
    meter.installEventFilter(&spy);

    meter.setPeak(first);
    QApplication::processEvents();
    EXPECT_TRUE(spy.regions.empty()) << "the same peaks again paint nothing";

    const float second[] = {0.5f, 0.25f};
    meter.setPeak(second);
    QApplication::processEvents();
    ASSERT_EQ(spy.regions.size(), 1u);
    EXPECT_FALSE(spy.regions[0].intersects(QRect(0, 0, 50, 6)));
    // Where the right bar's end moved, from -12 to -6 dBFS, with its rounded end around it; not the rest.
    const LevelMeter::Bar right = meter.bar(1);
    const qreal half = right.track.left() + right.track.width() * LevelMeter::fraction(0.5f);
    EXPECT_TRUE(spy.regions[0].boundingRect().contains(
        QRectF(QPointF(right.level.right() - 3, 0), QPointF(half + 3, 6)).toAlignedRect()));
    EXPECT_LT(spy.regions[0].boundingRect().width(), 30);
    EXPECT_TRUE(meter.testAttribute(Qt::WA_OpaquePaintEvent));

    // A steady tone measures a hair differently on every tick: no pixel changes, nothing repaints; the
    // small moves add up until they show.
    spy.regions.clear();
    float drifting[] = {0.5f, 0.25f};
    for (int tick = 0; tick < 3 && spy.regions.empty(); ++tick) {
        drifting[1] *= 1.0001f;
        meter.setPeak(drifting);
        QApplication::processEvents();
    }
    EXPECT_TRUE(spy.regions.empty());
    for (int tick = 0; tick < 100 && spy.regions.empty(); ++tick) {
        drifting[1] *= 1.0005f;
        meter.setPeak(drifting);
        QApplication::processEvents();
    }
    EXPECT_EQ(spy.regions.size(), 1u) << "a move that adds up to a quarter pixel shows";
}

} // namespace
} // namespace router
