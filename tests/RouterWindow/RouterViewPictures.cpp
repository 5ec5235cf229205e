// Pictures of the whole window in the states a user meets, in a light and a dark palette, written into
// the build folder's pictures/ to be looked at: empty, the starting patch, four inputs and four outputs
// with a muted and a selected cable, a cable being dragged onto an output and onto a connected one, and
// every banner.
#include "ViewFixture.h"

#include <Controls/Banner.h>
#include <Controls/Button.h>
#include <PatchBay/CableShape.h>
#include <PatchBay/PortDot.h>

#include <host/Permissions.h>

#include <QFileInfo>
#include <QScrollBar>

using namespace viewtest;

namespace {

#ifndef TOLVI_GALLERY_SUFFIX
#define TOLVI_GALLERY_SUFFIX ""
#endif

const std::vector<std::pair<QString, QPalette>>& palettes() {
    static const std::vector<std::pair<QString, QPalette>> list{{"light", router::test::lightPalette()},
                                                                {"dark", router::test::darkPalette()}};
    return list;
}

class PicturesTest : public ViewTest {
protected:
    void save(const QString& state, const QString& palette) {
        const QString path = router::test::savePicture(
            *view, QString("window-%1-%2%3").arg(state, palette, TOLVI_GALLERY_SUFFIX));
        EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
    }
    void closeView() {
        view.reset();
        model.reset();
    }
    // Four inputs and four outputs, nine cables; the tone is muted.
    void fourByFour() {
        const Uuid mic = *model->addInput(input(modeltest::micUID));
        const Uuid headsetIn = *model->addInput(input(modeltest::headsetUID));
        const Uuid studio = *model->addInput(input(modeltest::interfaceUID));
        const Uuid tone = addTone();
        const Uuid speakers = *model->addOutput(output(modeltest::speakersUID));
        const Uuid headsetOut = *model->addOutput(output(modeltest::headsetUID));
        const Uuid bridge = *model->addOutput(output(modeltest::bridgeUID));
        const Uuid recorder = addRecorder();
        auto& engine = model->engine();
        for (const auto& [source, out] : std::vector<std::pair<Uuid, Uuid>>{{mic, bridge},
                                                                            {mic, recorder},
                                                                            {headsetIn, speakers},
                                                                            {studio, speakers},
                                                                            {studio, recorder},
                                                                            {tone, speakers},
                                                                            {tone, headsetOut},
                                                                            {headsetIn, bridge},
                                                                            {mic, speakers}})
            engine.connect(source, out);
        engine.setMuted(tone, true);
        tick();
        spin(100); // sound in the meters
        tick();
        view->resize(view->sizeHint()); // every card in view
        router::test::settle();
    }
};

TEST_F(PicturesTest, EmptyAndTheStartingPatch) {
    for (const auto& [name, palette] : palettes()) {
        show(emptyPatch, palette);
        save("empty", name);
        closeView();
        show(noPatch, palette);
        ASSERT_EQ(snapshot().sources.size(), 1u);
        save("default", name);
        closeView();
    }
}

// The smallest window, where the longest summary no longer fits between the header's buttons.
TEST_F(PicturesTest, TheSmallestWindow) {
    for (const auto& [name, palette] : palettes()) {
        show(emptyPatch, palette);
        addTone();
        addRecorder();
        tick();
        view->resize(view->minimumSize());
        save("smallest", name);
        closeView();
    }
}

// Sixteen inputs each feeding sixteen outputs, live: at the window's first size, and in the smallest
// window scrolled to its last output.
TEST_F(PicturesTest, SixteenBySixteen) {
    for (const auto& [name, palette] : palettes()) {
        show(emptyPatch, palette);
        view->resize(960, 660);
        addMesh(16);
        tick();
        spin(100); // sound in the meters
        tick();
        save("16x16", name);
        view->resize(view->minimumSize());
        router::test::settle();
        view->patchScrollBar()->setValue(view->patchScrollBar()->maximum());
        save("16x16-smallest", name);
        closeView();
    }
}

TEST_F(PicturesTest, TheAddOutputMenu) {
    for (const auto& [name, palette] : palettes()) {
        show(emptyPatch, palette);
        withMenu(view->addOutputButton(), [&, name = name](QMenu& menu) {
            router::test::settle();
            const QString path = router::test::savePicture(
                menu, QString("window-add-output-menu-%1%2").arg(name, TOLVI_GALLERY_SUFFIX));
            EXPECT_GT(QFileInfo(path).size(), 0);
        });
        closeView();
    }
}

TEST_F(PicturesTest, FourByFourWithAMutedAndASelectedCableAndDrags) {
    for (const auto& [name, palette] : palettes()) {
        show(emptyPatch, palette);
        fourByFour();
        // Select the interface's cable to the recorder by a click on its middle.
        const Uuid studio = sourceAt(2), recorder = outputAt(3);
        click(router::CableShape{sourcePort(studio), bay().ports().at(router::Port::output(recorder))}
                  .midpoint());
        tick();
        ASSERT_EQ(bay().selected(), (router::Cable{studio, recorder}));
        save("patch", name);

        // The tone dragged onto the bridge's card, which it does not feed yet.
        const Uuid tone = sourceAt(3);
        const QPointF from = sourcePort(tone);
        press(from);
        moveTo(from + QPointF(30, 0));
        moveTo(outputFrame(outputAt(2)).center() - QPointF(40, 0));
        tick();
        save("drag", name);
        // ... and onto the speakers, which it feeds: releasing would disconnect.
        moveTo(outputFrame(outputAt(0)).center() - QPointF(20, 8));
        tick();
        save("drag-disconnect", name);
        QTest::keyClick(window(), Qt::Key_Escape);
        release(outputFrame(outputAt(0)).center());
        closeView();
    }
}

// Microphone access refused at start-up, so the window shows every banner at once.
class BannerPicturesTest : public PicturesTest {
protected:
    host::World world() override {
        host::World w = PicturesTest::world();
        w.permissions.microphone = AVAuthorizationStatusDenied;
        return w;
    }
};

TEST_F(BannerPicturesTest, EveryBanner) {
    for (const auto& [name, palette] : palettes()) {
        ASSERT_TRUE(h->objects().setDefaultDevice(false, modeltest::bridgeUID));
        show(emptyPatch, palette, Ticks::timer);
        const Uuid tone = addTone();
        model->engine().connect(tone, *model->addOutput(output(modeltest::bridgeUID)));
        model->setMessage("Could not add USB Headset: the device is busy (Core Audio error 560227702)");
        ASSERT_TRUE(waitFor([&] { return view->leakBanner()->isVisible(); }));
        EXPECT_TRUE(view->microphoneBanner()->isVisible());
        EXPECT_TRUE(view->messageBanner()->isVisible());
        save("banners", name);
        closeView();
    }
}

} // namespace
