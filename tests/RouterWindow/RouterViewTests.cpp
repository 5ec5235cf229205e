// The window's layout, header, banners and placeholders on a routing model on the simulated host.
#include "ViewFixture.h"

#include <AddOutputMenu.h>
#include <Controls/Banner.h>
#include <Controls/Button.h>
#include <Look/Placeholder.h>
#include <Look/TextLabel.h>
#include <PatchBay/CardColumn.h>
#include <PatchBay/Grip.h>
#include <Sheets/SheetRequests.h>
#include <WindowCover.h>

#include <host/Permissions.h>

#include <Controls/LevelMeter.h>
#include <Controls/MuteButton.h>
#include <PatchBay/CableShape.h>
#include <PatchBay/PortDot.h>

#include <QDeadlineTimer>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <functional>
#include <random>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#endif

using namespace viewtest;
using router::RouterModel;

namespace {

audiocore::MixSnapshot snapshotOf(int sources, std::vector<std::vector<int>> outputs) {
    audiocore::MixSnapshot snapshot;
    for (int i = 0; i < sources; ++i) {
        audiocore::MixSourceStatus source;
        source.id = Uuid::random();
        snapshot.sources.push_back(source);
    }
    for (const auto& connected : outputs) {
        audiocore::MixOutputStatus output;
        output.id = Uuid::random();
        for (int s : connected)
            output.sources.insert(snapshot.sources.at(std::size_t(s)).id);
        snapshot.outputs.push_back(output);
    }
    return snapshot;
}

TEST(RouterViewSummary, SaysWhatToDoNextOrCountsTheConnections) {
    struct Case {
        int sources;
        std::vector<std::vector<int>> outputs; // per output, the sources connected to it
        const char* summary;
    };
    for (const Case& c : {
             Case{0, {}, "Start by adding an input"},
             Case{0, {{}, {}}, "Start by adding an input"},
             Case{2, {}, "Now add an output"},
             Case{2, {{}, {}}, "Drag from an input's ● to an output to connect them"},
             Case{2, {{0}, {}}, "1 connection"},
             Case{1, {{0}, {0}}, "2 connections"}, // one source feeding two outputs counts twice
             Case{2, {{0, 1}, {1}}, "3 connections"},
         }) {
        SCOPED_TRACE(c.summary);
        EXPECT_EQ(RouterView::summary(snapshotOf(c.sources, c.outputs)), c.summary);
    }
}

using RouterViewTest = ViewTest;

// Three ticks that lay out and paint nothing in `view`.
void ticksDoNoWidgetWork(QWidget& view, const std::function<void()>& tick) {
    router::test::WidgetWork work(view);
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_TRUE(work.layouts.empty()) << ::testing::PrintToString(work.layouts);
    EXPECT_TRUE(work.paints.empty()) << ::testing::PrintToString(work.paints);
}

TEST_F(RouterViewTest, LaysOutTheHeaderColumnsAndFooterToTheWindowsRules) {
    show();
    EXPECT_EQ(view->minimumSize(), QSize(880, 560));
    EXPECT_EQ(view->sizeHint().width(), 960);
    // 18 points of padding; the header's buttons as wide as the columns and above them.
    const auto inView = [&](QWidget* w) { return QRect(w->mapTo(view.get(), QPoint()), w->size()); };
    const QRect addInput = inView(view->addInputButton()), addOutput = inView(view->addOutputButton());
    const QRect inputs = inView(bay().inputs()), outputs = inView(bay().outputs());
    const QRect header = view->layout()->itemAt(0)->geometry();
    EXPECT_EQ(header.topLeft(), QPoint(18, 18));
    EXPECT_EQ(addInput.left(), 18);
    EXPECT_NEAR(addInput.center().y(), header.center().y(), 1) << "centred in the header";
    EXPECT_EQ(addInput.width(), 310);
    EXPECT_EQ(addOutput.right(), view->width() - 1 - 18);
    EXPECT_EQ(addInput.left(), inputs.left());
    EXPECT_EQ(addOutput.left(), outputs.left());
    EXPECT_EQ(inputs.width(), 310);
    EXPECT_EQ(outputs.width(), 310);
    // 14 points between the header and the patch bay.
    EXPECT_EQ(inView(&bay()).top(), header.bottom() + 1 + 14);
    // The title with its help button, centred between the two buttons.
    const QRect summary = inView(view->summaryLabel());
    EXPECT_NEAR(summary.center().x(), view->width() / 2, 2);
    EXPECT_EQ(view->hint()->text(), "Drag an input's ● onto an output to connect. To disconnect, press ✕ on "
                                    "the output's input list, drag the ● onto it again, or click the cable. "
                                    "Drag ≡ to reorder.");
    EXPECT_EQ(inView(view->hint()).bottom(), view->height() - 1 - 18);

    // At the smallest size the gap between the columns is still at least 120 points and the summary
    // is cut short rather than widening the window.
    view->resize(view->minimumSize());
    router::test::settle();
    EXPECT_GE(inView(bay().outputs()).left() - inView(bay().inputs()).right() - 1, 120);
    EXPECT_EQ(view->width(), 880);
}

TEST_F(RouterViewTest, ShowsEachColumnsPlaceholderWhileItHasNoCards) {
    show();
    auto* inputs = bay().inputs()->placeholder();
    auto* outputs = bay().outputs()->placeholder();
    EXPECT_EQ(inputs->text(),
              "No inputs yet. Add a microphone, an app such as Spotify, or everything your Mac plays.");
    EXPECT_EQ(outputs->text(),
              "No outputs yet. Send into an app, play on your headphones, or add a recorder.");
    EXPECT_TRUE(inputs->isVisible());
    EXPECT_TRUE(outputs->isVisible());
    EXPECT_EQ(view->summaryLabel()->text(), "Start by adding an input");

    // Outputs alone leave the inputs' placeholder; the summary still asks for an input.
    addRecorder();
    tick();
    EXPECT_TRUE(inputs->isVisible());
    EXPECT_FALSE(outputs->isVisible());
    EXPECT_EQ(view->summaryLabel()->text(), "Start by adding an input");

    const Uuid tone = addTone();
    tick();
    EXPECT_FALSE(inputs->isVisible());
    EXPECT_EQ(view->summaryLabel()->text(), "Drag from an input's ● to an output to connect them");
    model->engine().connect(tone, outputAt(0));
    tick();
    EXPECT_EQ(view->summaryLabel()->text(), "1 connection");
}

TEST_F(RouterViewTest, TheHeaderAsksForTheAddInputSheetAndTheGuide) {
    show();
    auto& sheets = view->sheetRequests();
    QSignalSpy apps(model.get(), &RouterModel::appsChanged);
    ASSERT_TRUE(h->processes().startApp("com.example.Recorder"));
    QTest::mouseClick(view->addInputButton(), Qt::LeftButton);
    EXPECT_TRUE(sheets.addingSource());
    EXPECT_EQ(apps.count(), 1) << "the app list is refreshed before the sheet opens";
    EXPECT_FALSE(sheets.showingGuide());

    EXPECT_EQ(view->helpButton()->toolTip(), "How TOLVI Router works");
    EXPECT_EQ(view->helpButton()->accessibleName(), "How TOLVI Router works");
    QTest::mouseClick(view->helpButton(), Qt::LeftButton);
    EXPECT_TRUE(sheets.showingGuide());
    EXPECT_FALSE(sheets.namingDevice());
}

TEST_F(RouterViewTest, TheMessageBannerShowsTheModelsMessageUntilDismissed) {
    show();
    EXPECT_FALSE(view->messageBanner()->isVisible());
    model->setMessage("Could not add USB Headset: it is gone.");
    router::test::settle();
    auto* banner = view->messageBanner();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), "Could not add USB Headset: it is gone.");
    ASSERT_TRUE(banner->button());
    EXPECT_EQ(banner->button()->text(), "Dismiss");
    EXPECT_EQ(banner->color(), router::Theme::orange(view->palette()));
    QTest::mouseClick(banner->button(), Qt::LeftButton);
    EXPECT_EQ(model->message(), std::nullopt);
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(RouterViewTest, TheLeakBannerNeedsTheBridgeAsSystemOutputAndAVirtualMicrophone) {
    show();
    auto* banner = view->leakBanner();
    const Uuid tone = addTone();
    model->engine().connect(tone, *model->addOutput(output(modeltest::speakersUID)));
    ASSERT_TRUE(h->objects().setDefaultDevice(false, modeltest::bridgeUID));
    model->refreshDevices();
    tick();
    ASSERT_TRUE(model->bridgeIsSystemOutput());
    EXPECT_FALSE(banner->isVisible()) << "no output is a virtual microphone";

    model->addOutput(output(modeltest::bridgeUID));
    tick();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(),
              "Your Mac's sound output is set to TOLVI Audio Bridge, so everything it plays "
              "leaks into it. Choose your speakers or headphones in System Settings › Sound.");
    EXPECT_EQ(banner->button(), nullptr);

    ASSERT_TRUE(h->objects().setDefaultDevice(false, modeltest::speakersUID));
    model->refreshDevices();
    router::test::settle();
    EXPECT_FALSE(banner->isVisible());
}

// The microphone is asked for at start-up, and the user says no.
class MicrophoneTest : public RouterViewTest {
protected:
    host::World world() override {
        host::World w = RouterViewTest::world();
        w.permissions.microphone = AVAuthorizationStatusNotDetermined;
        w.permissions.microphoneAnswer = host::PermissionsConfig::Answer::Wait;
        return w;
    }
};

TEST_F(MicrophoneTest, TheMicrophoneBannerAppearsWhenAccessIsRefusedAndOpensTheSettings) {
    show(emptyPatch, router::test::lightPalette(), Ticks::timer);
    auto* banner = view->microphoneBanner();
    EXPECT_FALSE(banner->isVisible());
    ASSERT_EQ(h->processes().permissions().answerMicrophoneRequests(false), 1u);
    ASSERT_TRUE(waitFor([&] { return banner->isVisible(); }));
    EXPECT_EQ(banner->text(), "TOLVI Router needs microphone access to hear your inputs.");
    EXPECT_EQ(banner->color(), router::Theme::red(view->palette()));
    ASSERT_TRUE(banner->button());
    EXPECT_EQ(banner->button()->text(), "Open Settings");
    QTest::mouseClick(banner->button(), Qt::LeftButton);
    EXPECT_EQ(h->processes().openedURLs(),
              std::vector<std::string>{std::string(RouterModel::microphoneSettingsURL)});
}

// The dots stand on their cards' edges, halfway down, whatever makes a card grow (a recorder that
// starts, chips wrapping onto a second row, a banner above the patch bay), and are drawn as faint as
// their cards: an input waiting for its app, and a card being reordered.
TEST_F(RouterViewTest, DotsStayOnTheirCardsEdgesAsTheCardsGrowAndFadeWithThem) {
    preferences->setRecordingFolder((std::filesystem::path(folder.path().toStdString()) / "Takes").string());
    show(R"({"sources":[{"kind":"app","bundleID":"com.example.Recorder","name":"Recorder",)"
         R"("muteOriginal":false,"gainDB":0,"muted":false}],"outputs":[],"cables":[]})");
    const Uuid waiting = sourceAt(0);
    const Uuid tone = addTone();
    const Uuid recorder = addRecorder();
    model->engine().connect(tone, recorder);
    tick();
    const auto expectOnEdges = [&](const char* after) {
        SCOPED_TRACE(after);
        for (const auto& s : snapshot().sources) {
            const QRectF card = sourceFrame(s.id);
            const QPointF edge(card.right(), card.center().y());
            EXPECT_EQ(sourcePort(s.id), edge);
            EXPECT_EQ(bay().portDot(s.id)->centre(), edge);
        }
        for (const auto& o : snapshot().outputs) {
            const QRectF card = outputFrame(o.id);
            const QPointF edge(card.left(), card.center().y());
            EXPECT_EQ(bay().ports().at(router::Port::output(o.id)), edge);
            EXPECT_EQ(bay().outputDot(o.id)->centre(), edge);
        }
    };
    expectOnEdges("laid out");

    const qreal before = outputFrame(recorder).height();
    model->record(recorder);
    tick();
    for (int i = 0; i < 3; ++i)
        model->engine().connect(addTone(), recorder);
    tick();
    ASSERT_GT(outputFrame(recorder).height(), before);
    expectOnEdges("the recorder started and its inputs wrapped");
    model->setMessage("Could not add USB Headset: it is gone.");
    tick();
    expectOnEdges("a banner came");

    const auto dot = [&](const Uuid& source) { return bay().portDot(source)->opacity(); };
    EXPECT_DOUBLE_EQ(dot(waiting), bay().sourceCard(waiting)->cardOpacity());
    EXPECT_DOUBLE_EQ(dot(waiting), 0.6);
    EXPECT_DOUBLE_EQ(dot(tone), 1.0);
    const router::Grip* grip = bay().grip(waiting);
    const QPointF at(grip->mapTo(&bay(), grip->rect().center()));
    press(at);
    moveTo(at + QPointF(0, 15));
    EXPECT_DOUBLE_EQ(dot(waiting), 0.3) << "half of what it was, while reordered";
    QTest::keyClick(window(), Qt::Key_Escape);
    release(at + QPointF(0, 15));
    EXPECT_DOUBLE_EQ(dot(waiting), 0.6);
    model->stopRecording(recorder);
}

TEST_F(RouterViewTest, AHiddenWindowCatchesUpWhenShownAgain) {
    show();
    view->hide();
    const Uuid tone = addTone();
    const Uuid recorder = addRecorder();
    model->engine().connect(tone, recorder);
    for (int i = 0; i < 3; ++i)
        modelTick();
    EXPECT_EQ(bay().sourceCard(tone), nullptr) << "nothing is done for a hidden window";
    EXPECT_FALSE(model->levelsWatched()) << "the model ticks slowly while nobody sees the levels";
    view->show();
    router::test::settle();
    EXPECT_TRUE(model->levelsWatched());
    ASSERT_NE(bay().sourceCard(tone), nullptr);
    EXPECT_NE(bay().outputCard(recorder), nullptr);
    EXPECT_EQ(view->summaryLabel()->text(), "1 connection");
    EXPECT_EQ(bay().cables().size(), 1u);
}

// Minimised, the window does no widget work while the model publishes; restored, it shows at once
// all that it missed.
TEST_F(RouterViewTest, AMinimisedWindowDoesNoWidgetWorkAndCatchesUpWhenRestored) {
    show();
    const std::vector<Uuid> outputs = addMesh(2);
    tick();
    view->setWindowState(Qt::WindowMinimized);
    router::test::settle();
    const Uuid tone = addTone();
    model->engine().connect(tone, outputs[0]);
    ticksDoNoWidgetWork(*view, [&] { tick(); });
    EXPECT_EQ(bay().sourceCard(tone), nullptr) << "nothing is done for a minimised window";
    EXPECT_EQ(view->summaryLabel()->text(), "4 connections");
    EXPECT_FALSE(model->levelsWatched()) << "the model ticks slowly while nobody sees the levels";

    view->setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(model->levelsWatched());
    ASSERT_NE(bay().sourceCard(tone), nullptr) << "restored, it catches up at once";
    EXPECT_EQ(view->summaryLabel()->text(), "5 connections");
    EXPECT_EQ(bay().cables().size(), 5u);
}

#if __has_include(<xcb/xcb.h>)
// Entirely covered by other windows, as the X server tells it: no widget work; shown again in part, the
// window catches up at once.
TEST_F(RouterViewTest, ACoveredWindowDoesNoWidgetWorkAndCatchesUpWhenUncovered) {
    show();
    const std::vector<Uuid> outputs = addMesh(2);
    tick();
    const auto visibility = [&](uint8_t state) {
        xcb_visibility_notify_event_t event{};
        event.response_type = XCB_VISIBILITY_NOTIFY;
        event.window = static_cast<xcb_window_t>(view->window()->windowHandle()->winId());
        event.state = state;
        view->windowCover()->nativeEventFilter("xcb_generic_event_t", &event, nullptr);
    };
    visibility(XCB_VISIBILITY_PARTIALLY_OBSCURED);
    EXPECT_FALSE(view->windowCover()->covered()) << "a part of it shows";
    visibility(XCB_VISIBILITY_FULLY_OBSCURED);
    ASSERT_TRUE(view->windowCover()->covered());
    const Uuid tone = addTone();
    model->engine().connect(tone, outputs[0]);
    ticksDoNoWidgetWork(*view, [&] { tick(); });
    EXPECT_EQ(bay().sourceCard(tone), nullptr) << "nothing is done for a covered window";
    EXPECT_FALSE(model->levelsWatched());

    visibility(XCB_VISIBILITY_PARTIALLY_OBSCURED);
    ASSERT_NE(bay().sourceCard(tone), nullptr) << "uncovered, it catches up at once";
    EXPECT_TRUE(model->levelsWatched());
    EXPECT_EQ(bay().cables().size(), 5u);
}
#endif

// A publication that changes nothing lays out and paints nothing; ticks that move only the levels
// repaint nothing but the meters' rectangles.
TEST_F(RouterViewTest, ATickThatMovesOnlyLevelsRepaintsOnlyMeters) {
    show();
    addMesh(2);
    tick();
    {
        router::test::WidgetWork work(*view);
        emit model->snapshotChanged(); // the same snapshot again
        router::test::settle();
        EXPECT_TRUE(work.layouts.empty()) << ::testing::PrintToString(work.layouts);
        EXPECT_TRUE(work.paints.empty()) << ::testing::PrintToString(work.paints);
    }

    // The tones play on. Right after a tick a meter has heard nothing yet, a while later a whole tone:
    // tick until the first source's meter moved.
    const router::LevelMeter* meter = bay().sourceCard(sourceAt(0))->meter();
    const qreal before = meter->bar(0).level.width();
    router::test::WidgetWork work(*view);
    for (const QDeadlineTimer deadline(10'000); !deadline.hasExpired(); QTest::qWait(20)) {
        tick();
        if (meter->bar(0).level.width() != before)
            break;
        tick();
        if (meter->bar(0).level.width() != before)
            break;
    }
    ASSERT_NE(meter->bar(0).level.width(), before);
    EXPECT_TRUE(work.layouts.empty()) << ::testing::PrintToString(work.layouts);
    EXPECT_GT(work.paints["router::LevelMeter"], 0);
    QRegion meters;
    for (const router::LevelMeter* m : view->findChildren<router::LevelMeter*>())
        meters += QRect(m->mapTo(view.get(), QPoint()), m->size());
    for (const auto& [widget, region] : work.painted)
        EXPECT_EQ(region.translated(widget->mapTo(view.get(), QPoint())).subtracted(meters), QRegion())
            << widget->metaObject()->className() << " painted outside the meters";
}

} // namespace

namespace {

// Sources and outputs come and go between ticks, in every way the model publishes them, while the user
// has keyboard focus in the window and a cable selected: each tick leaves one card per source and output
// in the engine's order, each with its dot on its edge, and the cables of the snapshot.
TEST_F(RouterViewTest, KeepsUpWithSourcesAndOutputsComingAndGoingBetweenTicks) {
    show();
    view->addInputButton()->setFocus(Qt::TabFocusReason);
    auto& engine = model->engine();
    std::mt19937 random(7);
    const auto pick = [&](const auto& list) { return list.at(random() % list.size()).id; };
    for (int step = 0; step < 150; ++step) {
        const auto& s = snapshot();
        switch (random() % 8) {
        case 0:
        case 1:
            addTone();
            break;
        case 2:
            addRecorder();
            break;
        case 3:
            if (!s.sources.empty())
                engine.removeSource(pick(s.sources));
            break;
        case 4:
            if (!s.outputs.empty())
                engine.removeOutput(pick(s.outputs));
            break;
        case 5:
        case 6:
            if (!s.sources.empty() && !s.outputs.empty())
                engine.connect(pick(s.sources), pick(s.outputs));
            break;
        case 7:
            if (s.sources.size() > 1)
                model->moveSource(pick(s.sources), pick(s.sources));
            if (!s.sources.empty() && !s.outputs.empty() && !bay().cables().empty())
                click(
                    router::CableShape{bay().ports().at(router::Port::source(bay().cables()[0].cable.source)),
                                       bay().ports().at(router::Port::output(bay().cables()[0].cable.output))}
                        .midpoint());
            break;
        }
        tick();
        SCOPED_TRACE(step);
        const auto& now = snapshot();
        const auto& inputs = bay().inputs()->cards();
        ASSERT_EQ(inputs.size(), now.sources.size());
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            ASSERT_EQ(inputs[i], static_cast<QWidget*>(bay().sourceCard(now.sources[i].id)));
            const QRectF frame = sourceFrame(now.sources[i].id);
            ASSERT_EQ(sourcePort(now.sources[i].id), QPointF(frame.right(), frame.center().y()));
        }
        const auto& outputs = bay().outputs()->cards();
        ASSERT_EQ(outputs.size(), now.outputs.size());
        std::size_t cables = 0;
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            ASSERT_EQ(outputs[i], static_cast<QWidget*>(bay().outputCard(now.outputs[i].id)));
            cables += now.outputs[i].sources.size();
        }
        ASSERT_EQ(bay().cables().size(), cables);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // as the event loop does
        ASSERT_EQ(bay().findChildren<router::PortDot*>().size(), now.sources.size() + now.outputs.size())
            << "the dots of cards that went are gone too";
    }
    EXPECT_EQ(QApplication::focusWidget(), view->addInputButton());
}

// Sixteen inputs each feeding sixteen outputs: every card and all 256 cables. The cards are far taller
// than any screen, so the patch bay scrolls, in the smallest window too, with its bar in the margin
// beside the outputs: the last output's card is brought into view with the bar and used there.
TEST_F(RouterViewTest, SixteenBySixteen) {
    show();
    const std::vector<Uuid> outputs = addMesh(16);
    tick();
    EXPECT_EQ(bay().cables().size(), 256u);
    EXPECT_EQ(bay().ports().size(), 32u);
    EXPECT_EQ(view->summaryLabel()->text(), "256 connections");

    view->resize(view->minimumSize());
    router::test::settle();
    EXPECT_EQ(view->minimumSize(), QSize(880, 560)) << "the window need not grow for its cards";
    EXPECT_GE(bay().height(), bay().outputs()->contentHeight()) << "no card is cut off";
    const auto inView = [&](QWidget* w) { return QRect(w->mapTo(view.get(), QPoint()), w->size()); };
    QScrollBar* bar = view->patchScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_GT(inView(bar).left(), inView(bay().outputs()).right()) << "beside the outputs, not over them";
    EXPECT_LT(inView(bar).right(), view->width());
    EXPECT_EQ(inView(bay().outputs()).left(), inView(view->addOutputButton()).left());

    // A click at the end of the bar's track goes there.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 3));
    router::test::settle();
    EXPECT_EQ(bar->value(), bar->maximum());
    QWidget* mute = bay().outputCard(outputs.back())->muteButton();
    QWidget* viewport = view->patchScroll()->viewport();
    EXPECT_TRUE(viewport->rect().contains(QRect(mute->mapTo(viewport, QPoint()), mute->size())));
    QTest::mouseClick(window(), Qt::LeftButton, {}, mute->mapTo(view->window(), mute->rect().center()));
    tick();
    EXPECT_TRUE(snapshot().outputs.back().muted);
}

// The card, input or output, that holds `widget`, or null.
const QWidget* cardOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (qobject_cast<const router::SourceCard*>(w) || qobject_cast<const router::OutputCard*>(w))
            return w;
    return nullptr;
}

TEST_F(RouterViewTest, TabGoesDownTheInputsThenTheOutputs) {
    show();
    addMesh(3); // made input, output, input, output…: the order Qt would tab in
    tick();

    // Each card once, in the order Tab reaches it from "Add output", and the order it should.
    const auto tabbed = [&] {
        view->addOutputButton()->setFocus(Qt::TabFocusReason);
        const std::size_t cards = bay().inputs()->cards().size() + bay().outputs()->cards().size();
        std::vector<const QWidget*> visited;
        for (int i = 0; i < 300 && visited.size() < cards; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            const QWidget* card = cardOf(QApplication::focusWidget());
            if (card && (visited.empty() || visited.back() != card))
                visited.push_back(card);
        }
        return visited;
    };
    const auto readingOrder = [&] {
        std::vector<const QWidget*> cards;
        for (const router::CardColumn* column : {bay().inputs(), bay().outputs()})
            cards.insert(cards.end(), column->cards().begin(), column->cards().end());
        return cards;
    };
    EXPECT_EQ(tabbed(), readingOrder());

    addTone(); // a card added later takes its place too: after the inputs, before the outputs
    tick();
    EXPECT_EQ(tabbed(), readingOrder());
}

TEST_F(RouterViewTest, ANewCardBelowTheWindowsEdgeScrollsIntoView) {
    show();
    addMesh(5);
    tick();
    view->resize(view->minimumSize());
    router::test::settle();
    QScrollBar* bar = view->patchScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), 0) << "cards that come together, as a patch is restored, scroll nothing";

    // As "New virtual microphone…" makes one: its card is the last output, below the edge.
    model->createVirtualDevice("Podcast Mic");
    tick();
    router::test::settle();
    QWidget* card = bay().outputs()->cards().back();
    ASSERT_EQ(snapshot().outputs.back().name, "Podcast Mic");
    QWidget* viewport = view->patchScroll()->viewport();
    EXPECT_TRUE(viewport->rect().contains(QRect(card->mapTo(viewport, QPoint()), card->size())))
        << "the new card shows whole";
    EXPECT_GT(bar->value(), 0);

    // The user scrolls back up: later ticks leave the scroll where the user put it.
    bar->setValue(0);
    tick();
    tick();
    EXPECT_EQ(bar->value(), 0);
}

} // namespace
