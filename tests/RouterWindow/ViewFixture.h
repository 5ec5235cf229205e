// The router window on a simulated Mac with the TOLVI Audio Bridge driver installed: a routing model
// whose patch is restored and whose engine runs but whose tick runs only when the test calls tick(), and
// the window's content on it, shown offscreen. The pointer is driven through the window, as a person's
// presses, moves and releases arrive, so that they reach whatever widget is under the pointer.
#pragma once

#include "ModelFixture.h"
#include "WindowTestSupport.h"

#include <Cards/OutputCard.h>
#include <Cards/SourceCard.h>
#include <PatchBay/CardColumn.h>
#include <PatchBay/PatchBay.h>
#include <RouterView.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace viewtest {

using router::RouterView;
using router::Uuid;

using modeltest::emptyPatch;
// Nothing readable: the model builds its starting patch.
inline const std::string noPatch;

class ViewTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The guide opens by itself over a window that shows for the first time; these tests are about
        // the window, so their user has finished it before. A test about the guide sets it back.
        preferences->setSawWelcomeGuide(true);
        // The desktop's own alerts, which a test answers as a person does; no file manager opens.
        desktop.revealFile = [this](const std::filesystem::path& file) { revealed.push_back(file); };
    }
    void TearDown() override {
        view.reset(); // the window, its sheets and their presenter, before the model they show
        ModelTest::TearDown();
    }

    enum class Ticks {
        byTest, // the model is restored and its engine runs, but it publishes only on tick()
        timer,  // the model has started as the program starts it: its own timer ticks
    };

    // A model restored from `patch`, and the window on it, shown at its ideal size in `palette`.
    RouterView& show(const std::string& patch = emptyPatch,
                     const QPalette& palette = router::test::lightPalette(), Ticks ticks = Ticks::byTest) {
        if (ticks == Ticks::timer) {
            storePatch(patch);
            startModel();
            modelTick();
        } else {
            ready(patch);
        }
        makeView(palette);
        router::test::showAndSettle(*view);
        return *view;
    }
    // The window on the model at its ideal size, not shown yet.
    RouterView& makeView(const QPalette& palette = router::test::lightPalette()) {
        view = std::make_unique<RouterView>(*model, desktop);
        view->setPalette(palette);
        view->resize(view->sizeHint());
        return *view;
    }

    // One tick of the model, and what it makes the window do.
    void tick() {
        modelTick();
        router::test::settle();
    }

    router::PatchBay& bay() const { return *view->patchBay(); }
    const audiocore::MixSnapshot& snapshot() const { return model->snapshot(); }
    Uuid sourceAt(std::size_t i) const { return snapshot().sources.at(i).id; }
    Uuid outputAt(std::size_t i) const { return snapshot().outputs.at(i).id; }
    // A card's frame and a port's centre in the patch bay.
    QRectF outputFrame(const Uuid& output) const { return bay().outputFrames().at(output); }
    QRectF sourceFrame(const Uuid& source) const {
        const auto* card = bay().sourceCard(source);
        return QRectF(card->geometry()).translated(bay().inputs()->pos());
    }
    QPointF sourcePort(const Uuid& source) const { return bay().ports().at(router::Port::source(source)); }

    // Pointer actions at a point of the patch bay.
    QPoint inWindow(QPointF patchPoint) const { return bay().mapTo(view->window(), patchPoint.toPoint()); }
    QWindow* window() const { return view->window()->windowHandle(); }
    void press(QPointF at) { QTest::mousePress(window(), Qt::LeftButton, {}, inWindow(at)); }
    void moveTo(QPointF at) { QTest::mouseMove(window(), inWindow(at)); }
    void release(QPointF at) { QTest::mouseRelease(window(), Qt::LeftButton, {}, inWindow(at)); }
    void click(QPointF at) {
        press(at);
        release(at);
    }
    // Presses at `from`, moves there in a few steps and releases, as a hand drags.
    void drag(QPointF from, QPointF to, int steps = 4) {
        press(from);
        for (int i = 1; i <= steps; ++i)
            moveTo(from + (to - from) * (qreal(i) / steps));
        release(to);
    }

    // Clicks `button`, whose menu opens modally, and runs `inside` while the menu is open; the menu is
    // closed afterwards unless `inside` chose an item.
    static void withMenu(QWidget* button, const std::function<void(QMenu&)>& inside) {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr) << "the menu opened";
            ran = true;
            inside(*menu);
            if (menu->isVisible())
                menu->close();
        });
        QTest::mouseClick(button, Qt::LeftButton); // returns once the menu has closed
        EXPECT_TRUE(ran);
    }

    // Sources and outputs made on the engine directly, published by the next tick.
    Uuid addTone() { return model->engine().addTone(440, -20); }
    Uuid addRecorder() { return model->engine().addRecorder("Recorder"); }

    // `n` tones each feeding `n` recorders, every pair connected: the outputs' ids, in order.
    std::vector<Uuid> addMesh(int n) {
        std::vector<Uuid> sources, outputs;
        for (int i = 0; i < n; ++i) {
            sources.push_back(addTone());
            outputs.push_back(addRecorder());
        }
        for (const Uuid& s : sources)
            for (const Uuid& o : outputs)
                model->engine().connect(s, o);
        return outputs;
    }

    router::DesktopServices desktop;
    std::vector<std::filesystem::path> revealed;
    std::unique_ptr<RouterView> view;
};

} // namespace viewtest
