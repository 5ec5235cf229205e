// The input card against the routing model: what it says about its source, its menu, its controls, and
// that ticks never disturb a menu that is open or a slider in the user's hand.
#include "CardFixture.h"

#include <Controls/LevelMeter.h>
#include <Controls/MuteButton.h>
#include <Controls/VolumeSlider.h>
#include <Look/AppOrSymbolIcon.h>
#include <Look/TextLabel.h>

#include <QPointer>
#include <QSlider>

#include <gtest/gtest.h>

namespace router::test {
namespace {

using audiocore::MixSourceKind;
using audiocore::MixSourceStatus;

constexpr const char* studioSource =
    R"({"kind":"device","deviceUID":"AppleUSBAudioEngine:Tolvi:Studio 8:2200000:1,2","name":"Studio 8 Interface","gainDB":0,"muted":false})";
constexpr const char* headsetOutput =
    R"({"kind":"device","deviceUID":"AppleUSBAudioEngine:Tolvi:USB Headset:1100000:1,2","name":"USB Headset","gainDB":0,"muted":false})";
constexpr const char* speakersOutput =
    R"({"kind":"device","deviceUID":"BuiltInSpeakerDevice","name":"MacBook Pro Speakers","gainDB":0,"muted":false})";
constexpr const char* recorderOutput = R"({"kind":"recorder","name":"Recorder","gainDB":0,"muted":false})";

// An empty subclass, so these tests share CardTest's fixture under their own suite name.
class SourceCardTest : public CardTest {};

TEST_F(SourceCardTest, TheSubtitleSaysWhyASourceIsSilentOrWhatItIs) {
    ready();
    // Each row sets the status fields the subtitle reads, with the text and colour expected. Read
    // together, the rows show the order of precedence. Not connected wins over dropouts and mute.
    // Dropouts win over the kind's description. A channel badge comes before either, but only when
    // the channels are not the first pair.
    const struct {
        MixSourceKind kind;
        bool connected;
        int64_t dropouts;
        bool muteOriginal;
        std::vector<int> channels;
        const char* text;
        bool orange;
    } cases[] = {
        {MixSourceKind::app, false, 0, false, {2, 3}, "Waiting for the app to open", true},
        {MixSourceKind::device, false, 5, false, {2, 3}, "Not connected", true},
        {MixSourceKind::system, false, 0, true, {}, "Not connected", true},
        {MixSourceKind::device, true, 1, false, {}, "1 short dropout", true},
        {MixSourceKind::app, true, 3, true, {}, "3 short dropouts", true},
        {MixSourceKind::device, true, 0, false, {}, "Microphone or input", false},
        {MixSourceKind::device, true, 0, false, {0, 1}, "Microphone or input", false},
        {MixSourceKind::device, true, 0, false, {2, 3}, "Ch 3\u20134 \u00B7 Microphone or input", false},
        {MixSourceKind::device, true, 2, false, {2}, "Ch 3 \u00B7 2 short dropouts", true},
        {MixSourceKind::tone, true, 0, false, {}, "Test tone", false},
        {MixSourceKind::app, true, 0, true, {}, "Heard only through TOLVI Router", false},
        {MixSourceKind::system, true, 0, true, {}, "Heard only through TOLVI Router", false},
        {MixSourceKind::system, true, 0, false, {}, "All apps, except this one", false},
        {MixSourceKind::app, true, 0, false, {}, "App", false},
    };
    // One card brought up to date through all of them, as ticks would.
    auto* card = new SourceCard(*model, grip(), &window);
    // The card is placed in the fixture's column and shown before any refresh, and the expected
    // colours below are taken from the window's palette.
    column->addWidget(card);
    showAndSettle(window);
    MixSourceStatus source;
    source.id = Uuid::random();
    source.name = "Source";
    for (const auto& c : cases) {
        source.kind = c.kind;
        source.connected = c.connected;
        source.dropouts = c.dropouts;
        source.muteOriginal = c.muteOriginal;
        source.channels = c.channels;
        // Qt::red is passed as the card's colour; only the subtitle and the opacity are checked
        // here.
        card->refresh(source, Qt::red);
        // Labels any failure with the expected text, which tells the failing row apart.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(card->subtitleLabel()->text().toStdString(), c.text);
        EXPECT_EQ(card->subtitleLabel()->color(),
                  Theme::color(window.palette(), c.orange ? Theme::Tone::orange : Theme::Tone::secondary));
        // A source that is not connected is drawn at 0.6 whatever its kind; a connected one is
        // drawn at full opacity.
        EXPECT_EQ(card->cardOpacity(), c.connected ? 1.0 : 0.6);
    }
    // While reordered the card is drawn at half of what it would be otherwise.
    card->setReorderOpacity(0.5);
    EXPECT_DOUBLE_EQ(card->cardOpacity(), 0.5);
    source.connected = false;
    card->refresh(source, Qt::red);
    // The two factors multiply: reorder 0.5 times disconnected 0.6 gives 0.3. Setting the reorder
    // factor back to 1 leaves the 0.6 of a disconnected source.
    EXPECT_DOUBLE_EQ(card->cardOpacity(), 0.3);
    card->setReorderOpacity(1);
    EXPECT_DOUBLE_EQ(card->cardOpacity(), 0.6);
}

TEST_F(SourceCardTest, ShowsItsSourceAndBlanksTheMeterWhileMuted) {
    // One source and no outputs, so the card is sourceCard(0).
    ready(patch({studioSource}, {}));
    SourceCard& card = sourceCard(0);
    EXPECT_EQ(card.titleLabel()->text(), "Studio 8 Interface");
    EXPECT_EQ(card.icon()->symbol(), "mic.fill");
    EXPECT_EQ(card.meter()->tint(), colorOf(card.sourceId()));
    // Keeps ticking until the first bar shows a level; waitFor fails the assertion if that never
    // happens.
    ASSERT_TRUE(waitFor([&] {
        tick();
        return card.meter()->bar(0).level.width() > 0;
    })) << "the interface plays a sine into its first channels";

    // The click only asks the engine to mute; the card's copy of the source changes when a tick
    // publishes the new state.
    click(card.muteButton());
    EXPECT_FALSE(card.source().muted) << "acts on the engine, shown at the next tick";
    tick();
    EXPECT_TRUE(card.source().muted);
    EXPECT_TRUE(card.muteButton()->muted());
    // The capture still measures the sine; the muted card shows nothing.
    MixSourceStatus loud = card.source();
    loud.peak = {0.9f, 0.9f};
    card.refresh(loud, colorOf(loud.id));
    EXPECT_EQ(card.meter()->bar(0).level.width(), 0);
    EXPECT_EQ(card.meter()->bar(1).level.width(), 0);
    // The mute is the only save counted in this test.
    EXPECT_EQ(saves(), 1u);
}

TEST_F(SourceCardTest, SendToTicksTheConnectedOutputsAndTogglesTheCable) {
    // "[[0,0]]" connects source 0 to output 0, which is why the headset line starts ticked.
    ready(patch({studioSource}, {headsetOutput, recorderOutput}, "[[0,0]]"));
    SourceCard& card = sourceCard(0);
    const Uuid headset = model->snapshot().outputs[0].id;
    const Uuid recorder = model->snapshot().outputs[1].id;

    QPointer<QMenu> menu = openMenu(card);
    ASSERT_TRUE(menu);
    // As menuLines() writes them, a heading is in brackets and a divider is "---". A checkable
    // item starts with a tick and two spaces, or with six spaces when unticked. A submenu ends in
    // " >".
    EXPECT_EQ(menuLines(*menu),
              (std::vector<std::string>{"[Send to]", "\u2713  USB Headset", "      Recorder", "---",
                                        "Channels >", "---", "Remove input"}));
    // Choosing an unticked output connects the source to it, and the menu closes.
    choose(*menu, "      Recorder");
    EXPECT_TRUE(!menu || !menu->isVisible());
    tick();
    EXPECT_TRUE(model->isConnected(card.sourceId(), recorder));

    menu = openMenu(card);
    // Choosing a ticked output disconnects it, and the other connection is left as it was.
    choose(*menu, QString::fromUtf8("\u2713  USB Headset"));
    tick();
    EXPECT_FALSE(model->isConnected(card.sourceId(), headset));
    EXPECT_TRUE(model->isConnected(card.sourceId(), recorder));
    EXPECT_EQ(saves(), 2u) << "the connection saves by itself, the disconnection asks";
}

// Which items appear depends on the kind. Apps and system sources get a toggle worded as the
// opposite of their current muteOriginal. A device with more than one channel gets the Channels
// submenu.
TEST_F(SourceCardTest, TheMenuOffersWhatTheSourceCanDo) {
    const struct {
        const char* source;
        std::vector<std::string> menu;
    } cases[] = {
        // One channel: nothing to choose, from the heading straight to the divider.
        {micSource, {"[Send to]", "---", "Remove input"}},
        {R"({"kind":"tone","name":"Tone","gainDB":0,"muted":false})", {"[Send to]", "---", "Remove input"}},
        {R"({"kind":"app","bundleID":"com.example.Music","name":"Music","muteOriginal":false,"gainDB":0,"muted":false})",
         {"[Send to]", "---", "Hear it only through TOLVI Router", "---", "Remove input"}},
        {R"({"kind":"system","name":"Everything","muteOriginal":true,"gainDB":0,"muted":false})",
         {"[Send to]", "---", "Also play it on my speakers", "---", "Remove input"}},
        {studioSource, {"[Send to]", "---", "Channels >", "---", "Remove input"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        ready(patch({c.source}, {}));
        SourceCard& card = sourceCard(0);
        QMenu* menu = openMenu(card);
        ASSERT_TRUE(menu);
        EXPECT_EQ(menuLines(*menu), c.menu);
        menu->close();
        // The card goes before the model it shows, then the model is reset so that the next
        // ready() builds a fresh one.
        delete &card;
        model.reset();
    }
}

TEST_F(SourceCardTest, TheKeyboardOpensTheMenuAndACardTakenDownTakesItsOpenMenuWithIt) {
    ready(patch({micSource}, {headsetOutput}));
    auto* card = &sourceCard(0);
    CardMenuButton* button = card->menuButton();
    EXPECT_EQ(button->accessibleName(), "More");
    button->setFocus(Qt::TabFocusReason);
    // Space on the focused button opens the menu, and openedMenu() hands it back.
    QTest::keyClick(button, Qt::Key_Space);
    QPointer<QMenu> menu = button->openedMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());

    // The window drops the card of a source that went away while its menu was open.
    delete card;
    // Processes pending events before checking that no popup is left active.
    settle();
    EXPECT_TRUE(menu.isNull());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(SourceCardTest, SilencingAnAppOnTheMacFlipsWithTheMenu) {
    ready(patch(
        {R"({"kind":"app","bundleID":"com.example.Music","name":"Music","muteOriginal":false,"gainDB":0,"muted":false})"},
        {}));
    SourceCard& card = sourceCard(0);
    // The app starts with muteOriginal false, so the menu offers to turn it on; after the tick it
    // offers the way back.
    choose(*openMenu(card), "Hear it only through TOLVI Router");
    tick();
    EXPECT_TRUE(card.source().muteOriginal);
    if (card.source().dropouts == 0) { // a busy machine may drop a block of the app's sound
        EXPECT_EQ(card.subtitleLabel()->text(), "Heard only through TOLVI Router");
    }
    choose(*openMenu(card), "Also play it on my speakers");
    tick();
    EXPECT_FALSE(card.source().muteOriginal);
}

TEST_F(SourceCardTest, TheChannelMenuTicksTheChoiceAndSetsTheSourcesChannels) {
    ready(patch({studioSource}, {}));
    SourceCard& card = sourceCard(0);
    ASSERT_EQ(card.source().deviceChannels, 8);
    QMenu* channels = openSubmenu(*openMenu(card), "Channels");
    ASSERT_TRUE(channels);
    const std::vector<std::string> shown = menuLines(*channels);
    // Four stereo pairs come first, then the eight mono channels. Channel 1 (mono) is therefore
    // index 4, and Channel 3 (mono) is index 6.
    ASSERT_EQ(shown.size(), 12u) << "four pairs and eight single channels";
    EXPECT_EQ(shown[0], "\u2713  Channels 1\u20132 (stereo)") << "no choice is the default pair";
    EXPECT_EQ(shown[4], "      Channel 1 (mono)");
    choose(*channels, "      Channel 3 (mono)");
    tick();
    // Channel numbers are stored zero-based: "Channel 3" becomes {2}, and the subtitle shows it
    // one-based as "Ch 3".
    EXPECT_EQ(card.source().channels, std::vector<int>{2});
    // After the badge, what the device is, or its dropouts on a busy machine.
    EXPECT_TRUE(card.subtitleLabel()->text().startsWith(QString::fromUtf8("Ch 3 \u00B7 ")))
        << card.subtitleLabel()->text().toStdString();

    channels = openSubmenu(*openMenu(card), "Channels");
    ASSERT_TRUE(channels);
    EXPECT_EQ(menuLines(*channels)[6], "\u2713  Channel 3 (mono)");
    EXPECT_EQ(menuLines(*channels)[0], "      Channels 1\u20132 (stereo)");
    channels->close();
    // The channel choice is the only save.
    EXPECT_EQ(saves(), 1u);
}

TEST_F(SourceCardTest, ADeviceThatIsGoneHasNoChannelsToChooseUntilItIsBack) {
    ready(patch({studioSource}, {}));
    SourceCard& card = sourceCard(0);
    // Unplugging the simulated interface takes effect only at a later tick; the loop ticks until
    // the source reports zero device channels.
    ASSERT_TRUE(h->hardware().unplug(hosttest::interfaceUID));
    ASSERT_TRUE(waitFor([&] {
        tick();
        return card.source().deviceChannels == 0;
    }));
    EXPECT_EQ(card.subtitleLabel()->text(), "Not connected");
    QMenu* menu = openMenu(card);
    // With no channels the Channels submenu is gone, leaving the same three lines as a
    // single-channel source.
    EXPECT_EQ(menuLines(*menu), (std::vector<std::string>{"[Send to]", "---", "Remove input"}));
    menu->close();
}

TEST_F(SourceCardTest, RemovingAnInputFreesItsColourForTheNextOne) {
    ready(patch({studioSource, micSource}, {}));
    SourceCard& card = sourceCard(1);
    const Uuid gone = card.sourceId();
    const int64_t color = model->sourceColors().at(gone);
    // The colour entry is dropped as soon as the item is chosen, before any tick. The source
    // itself leaves the snapshots only after modelTick().
    choose(*openMenu(card), "Remove input");
    EXPECT_EQ(model->sourceColors().count(gone), 0u);
    modelTick();
    ASSERT_EQ(model->snapshot().sources.size(), 1u);
    EXPECT_EQ(model->engine().snapshot().sources.size(), 1u);

    // A tone added on the engine directly gets, at the next tick, the colour the removed input
    // had.
    const Uuid next = model->engine().addTone(440, -18);
    modelTick();
    EXPECT_EQ(model->sourceColors().at(next), color);
    EXPECT_EQ(saves(), 1u);
}

// A menu opened on a card stays open, with the very same items, while the model ticks and the card is
// brought up to date 30 times a second; and a slider held by the user is not moved by the ticks.
TEST_F(SourceCardTest, AnOpenMenuAndAHeldSliderSurviveTicks) {
    // The source starts connected to the headset only; the speakers are the output the test
    // connects later.
    ready(patch({studioSource}, {headsetOutput, speakersOutput}, "[[0,0]]"));
    SourceCard& card = sourceCard(0);
    // The model's tick, as its timer gives it 30 times a second, with the window's refresh after it.
    const auto ticks = [&](int count) {
        for (int i = 0; i < count; ++i)
            tick();
    };

    QMenu* menu = openMenu(card);
    ASSERT_TRUE(menu);
    // The QAction pointers are kept, so the check below proves the same actions remain and were
    // not rebuilt with equal text.
    const QList<QAction*> items = menu->actions();
    const std::vector<std::string> before = menuLines(*menu);
    // Connecting on the engine directly makes the following ticks carry a change that the open
    // menu must not pick up.
    model->engine().connect(card.sourceId(), model->snapshot().outputs[1].id); // the state moves on
    ticks(12);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(card.menuButton()->openedMenu(), menu);
    EXPECT_EQ(menu->actions(), items);
    EXPECT_EQ(menuLines(*menu), before) << "the menu shows the moment it opened";
    menu->close();
    settle();
    // Index 2 follows the heading and the headset, and is now ticked.
    EXPECT_EQ(menuLines(*openMenu(card))[2], "\u2713  MacBook Pro Speakers")
        << "the next opening shows the new state";
    card.menuButton()->openedMenu()->close();

    // The slider: pressed at its left end, dragged, held while ticks bring the old gain again.
    QSlider* slider = card.volumeSlider()->slider();
    // The press lands near the slider's left end at mid-height. The moves go right in 20-pixel
    // steps to x=80, with two ticks between each step.
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(7, y));
    for (int x = 20; x <= 80; x += 20) {
        QTest::mouseMove(slider, QPoint(x, y));
        ticks(2);
    }
    const int held = slider->value();
    // The value is in slider steps; the gain in dB is the value divided by
    // VolumeSlider::kStepsPerDb, as checked after release.
    EXPECT_LT(held, -3000);
    ticks(6);
    EXPECT_EQ(slider->value(), held) << "ticks do not move a knob in the user's hand";
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(80, y));
    ticks(6);
    // Once released, the held value reaches the model as the source's gain, and later ticks leave
    // the knob where it was let go.
    EXPECT_NEAR(model->snapshot().sources[0].gainDB, double(held) / VolumeSlider::kStepsPerDb, 1e-9);
    EXPECT_EQ(slider->value(), held);
    EXPECT_GE(saves(), 4u) << "every step of the drag asks for a save";
}

} // namespace
} // namespace router::test
