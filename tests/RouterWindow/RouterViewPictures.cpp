// Pictures of the whole window in the states a user meets, in a light and a dark palette, written into
// the build folder's pictures/ to be looked at and checked for what they must show: empty, the starting
// patch, four inputs and four outputs with a muted and a selected cable, a cable being dragged onto an
// output and onto a connected one, and every banner.
#include "PictureChecks.h"
#include "ViewFixture.h"

#include <Controls/Banner.h>
#include <Controls/Button.h>
#include <Look/Theme.h>
#include <PatchBay/CableShape.h>
#include <PatchBay/DragLayer.h>
#include <PatchBay/PortDot.h>

#include <host/Permissions.h>

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <limits>
#include <set>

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
    // Writes the window's picture and checks what every picture of it must show: each part painted
    // where its widget is, whole, in the palette's colours; the window's ground up to its edges; nothing
    // black; the cards in their columns under the header's buttons; each cable in its source's colour
    // from its source's dot to its output's; each output listing the inputs its cables come from.
    // `covered`: what is drawn over the window (in its points), where its parts may not show.
    router::test::Picture save(const QString& state, const QString& name, const QPalette& palette,
                               const std::vector<QRect>& covered = {}) {
        SCOPED_TRACE((state + " " + name).toStdString());
        const auto picture = router::test::Picture::saved(
            *view, QString("window-%1-%2%3").arg(state, name, TOLVI_GALLERY_SUFFIX));
        router::test::expectWidgetsPainted(picture, *view, palette, covered);
        std::vector<QRect> margins;
        if (view->patchScrollBar()->isVisible())
            margins.push_back(router::test::placeIn(*view->patchScrollBar(), *view));
        router::test::expectClearEdges(picture, 12, palette.color(QPalette::Window), "the window", margins);
        router::test::expectNothingBlack(picture, "the window");
        expectColumns();
        expectCables(picture, palette);
        return picture;
    }
    // What the dragged cable covers: the dots at its ends and its label.
    std::vector<QRect> dragCovers() const {
        const router::DragLayer& layer = *bay().dragLayer();
        if (!layer.picture())
            return {};
        const QPoint offset = router::test::placeIn(layer, *view).topLeft();
        const auto around = [&](QPointF at) {
            return QRectF(at + offset - QPointF(9, 9), QSizeF(18, 18)).toAlignedRect();
        };
        std::vector<QRect> covered{around(layer.picture()->from), around(layer.picture()->to)};
        if (!layer.labelRect().isEmpty())
            covered.push_back(layer.labelRect().translated(offset).toAlignedRect());
        return covered;
    }
    // The cable dragged from `source`'s dot ends on the port of `target`, whose card is lit as the drop
    // target: dashed, in the source's colour, or red with its label when letting go would disconnect.
    void expectDrag(const router::test::Picture& picture, const Uuid& source, const Uuid& target,
                    const QPalette& palette) const {
        const router::DragLayer& layer = *bay().dragLayer();
        ASSERT_TRUE(layer.isVisible() && layer.picture());
        EXPECT_TRUE(bay().outputCard(target)->highlighted());
        const QPoint offset = router::test::placeIn(layer, *view).topLeft();
        const QPoint bayOffset = bay().mapTo(view.get(), QPoint(0, 0));
        const auto& drawn = *layer.picture();
        EXPECT_EQ(drawn.from + offset, sourcePort(source) + bayOffset);
        EXPECT_EQ(drawn.to + offset, bay().ports().at(router::Port::output(target)) + bayOffset);
        const bool disconnects = drawn.disconnectAt.has_value();
        EXPECT_EQ(drawn.color, disconnects ? router::Theme::red(palette) : bay().color(source));
        router::test::expectCable(picture, router::CableShape{drawn.from + offset, drawn.to + offset}.path(),
                                  drawn.color, palette.color(QPalette::Window), "the dragged cable", 0.3);
        if (disconnects) {
            const QRectF label = layer.labelRect().translated(offset);
            router::test::expectGround(picture,
                                       label.adjusted(label.height() / 2, 1, -label.height() / 2, -1),
                                       drawn.color, 0.5, "the label of the dragged cable");
            router::test::expectInk(picture, label, Qt::white, "the label's text", drawn.color);
        }
    }
    // Every input's card, in the patch's order, under "Add input", and every output's under "Add output".
    void expectColumns() const {
        const QRect inputs = router::test::placeIn(*view->addInputButton(), *view);
        const QRect outputs = router::test::placeIn(*view->addOutputButton(), *view);
        // Scrolled, the first cards have gone up out of view, behind the header.
        const bool scrolled = view->patchScrollBar()->value() > 0;
        const auto expectUnder = [&](const QRect& header, const std::vector<const QWidget*>& cards) {
            int above = scrolled ? std::numeric_limits<int>::min() : header.bottom();
            for (const QWidget* card : cards) {
                ASSERT_TRUE(card && card->isVisible()) << "a card for every input and output";
                const QRect frame = router::test::placeIn(*card, *view);
                EXPECT_EQ(frame.left(), header.left());
                EXPECT_EQ(frame.width(), header.width());
                EXPECT_GT(frame.top(), above) << "in the patch's order, one under the other";
                above = frame.bottom();
            }
        };
        std::vector<const QWidget*> sourceCards, outputCards;
        for (const auto& source : snapshot().sources)
            sourceCards.push_back(bay().sourceCard(source.id));
        for (const auto& output : snapshot().outputs)
            outputCards.push_back(bay().outputCard(output.id));
        expectUnder(inputs, sourceCards);
        expectUnder(outputs, outputCards);
    }
    // Each cable between the dots of its ends, in its source's colour (faint while muted), wherever both
    // ends show; each output's chips are the inputs its cables come from, in their colours.
    void expectCables(const router::test::Picture& picture, const QPalette& palette) const {
        const QPoint offset = bay().mapTo(view.get(), QPoint(0, 0));
        const QRect shown = router::test::placeIn(*view->patchScroll()->viewport(), *view);
        std::map<Uuid, std::set<Uuid>> fed;
        const auto& from = bay().dragFrom();
        const auto target = bay().dropTarget();
        for (const router::CableEntry& entry : bay().cables()) {
            fed[entry.cable.output].insert(entry.cable.source);
            if (from && target && entry.cable.source == *from && entry.cable.output == *target)
                continue; // the dragged cable is drawn over it
            const QPointF from = bay().ports().at(router::Port::source(entry.cable.source)) + offset;
            const QPointF to = bay().ports().at(router::Port::output(entry.cable.output)) + offset;
            if (!shown.contains(from.toPoint()) || !shown.contains(to.toPoint()))
                continue;
            EXPECT_EQ(entry.color, bay().color(entry.cable.source));
            QColor color = entry.color;
            color.setAlphaF(
                float(entry.muted ? router::PatchBay::kMutedCableOpacity : router::PatchBay::kCableOpacity));
            router::test::expectCable(picture, router::CableShape{from, to}.path(), color,
                                      palette.color(QPalette::Window),
                                      QString("the cable from %1, %2 to %3, %4")
                                          .arg(from.x())
                                          .arg(from.y())
                                          .arg(to.x())
                                          .arg(to.y()));
        }
        for (const auto& output : snapshot().outputs) {
            std::set<Uuid> listed;
            for (const auto& chip : bay().outputCard(output.id)->connectedInputs()->chips()) {
                listed.insert(chip.source);
                EXPECT_EQ(chip.color, bay().color(chip.source)) << "a chip in its cable's colour";
            }
            EXPECT_EQ(listed, fed[output.id]) << "an output's chips are the inputs its cables come from";
        }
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
        save("empty", name, palette);
        closeView();
        show(noPatch, palette);
        ASSERT_EQ(snapshot().sources.size(), 1u);
        save("default", name, palette);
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
        save("smallest", name, palette);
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
        save("16x16", name, palette);
        view->resize(view->minimumSize());
        router::test::settle();
        view->patchScrollBar()->setValue(view->patchScrollBar()->maximum());
        save("16x16-smallest", name, palette);
        closeView();
    }
}

TEST_F(PicturesTest, TheAddOutputMenu) {
    for (const auto& [name, palette] : palettes()) {
        show(emptyPatch, palette);
        withMenu(view->addOutputButton(), [&, name = name, palette = palette](QMenu& menu) {
            router::test::settle();
            SCOPED_TRACE(name.toStdString());
            const auto picture = router::test::Picture::saved(
                menu, QString("window-add-output-menu-%1%2").arg(name, TOLVI_GALLERY_SUFFIX));
            router::test::expectMenu(picture, menu, palette);
            router::test::expectNothingBlack(picture, "the menu");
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
        save("patch", name, palette);

        // The tone dragged onto the bridge's card, which it does not feed yet.
        const Uuid tone = sourceAt(3);
        const QPointF from = sourcePort(tone);
        press(from);
        moveTo(from + QPointF(30, 0));
        moveTo(outputFrame(outputAt(2)).center() - QPointF(40, 0));
        tick();
        expectDrag(save("drag", name, palette, dragCovers()), tone, outputAt(2), palette);
        // ... and onto the speakers, which it feeds: releasing would disconnect.
        moveTo(outputFrame(outputAt(0)).center() - QPointF(20, 8));
        tick();
        ASSERT_FALSE(bay().dragLayer()->labelRect().isEmpty()) << "it says that letting go disconnects";
        expectDrag(save("drag-disconnect", name, palette, dragCovers()), tone, outputAt(0), palette);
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
        save("banners", name, palette);
        closeView();
    }
}

} // namespace
