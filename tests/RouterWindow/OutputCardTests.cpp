// The output card against the routing model: its head and status, its menu (channels, app targets,
// removing, renaming and deleting a device of the user's with the confirmation), the chips of the
// connected inputs and what it says about the apps that hear a virtual microphone.
#include "CardFixture.h"

#include <Cards/AppTargets.h>
#include <Cards/ConnectedInputs.h>
#include <Cards/RecorderControls.h>
#include <Controls/Button.h>
#include <Foundation/NotificationCenter.h>
#include <Look/AppOrSymbolIcon.h>
#include <Look/TextLabel.h>
#include <Sheets/WindowNotifications.h>

#include <QAccessible>
#include <QMessageBox>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <malloc.h>

namespace router::test {
namespace {

using audiocore::MixOutputKind;
using audiocore::MixOutputStatus;

// A device output at 0 dB and not muted. The channel test asserts that it reports eight device
// channels before it varies that count.
constexpr const char* studioOutput =
    R"({"kind":"device","deviceUID":"AppleUSBAudioEngine:Tolvi:Studio 8:2200000:1,2","name":"Studio 8 Interface","gainDB":0,"muted":false})";
// A device output whose card shows the virtual microphone symbol, yet whose menu offers only
// removal.
constexpr const char* bridgeOutput =
    R"({"kind":"device","deviceUID":"com.tolvi.audiobridge.device","name":"TOLVI Audio Bridge","gainDB":0,"muted":false})";
// A source at 0 dB and not muted. The chips test uses it twice, so two inputs can share a kind.
constexpr const char* toneSource = R"({"kind":"tone","name":"Tone","gainDB":0,"muted":false})";

// Turns labels into strings so that EXPECT_EQ on whole vectors prints readable differences. Empty
// in gives empty out.
std::vector<std::string> texts(const std::vector<TextLabel*>& labels) {
    std::vector<std::string> out;
    for (const TextLabel* label : labels)
        out.push_back(label->text().toStdString());
    return out;
}

// Adds nothing to UserDevicesTest; each test builds its own patch through ready().
class OutputCardTest : public UserDevicesTest {};

// The table shows the order of the choice: a recorder comes first, then a virtual microphone
// whatever its name, then names that read as headphones in any case. A name split into separate
// words, such as "Head Set", falls back to a speaker.
TEST_F(OutputCardTest, TheSymbolSaysWhatKindOfOutputItIs) {
    const struct {
        MixOutputKind kind;
        bool virtualMic;
        const char* name;
        const char* symbol;
    } cases[] = {
        {MixOutputKind::recorder, false, "Recorder", "record.circle"},
        {MixOutputKind::device, true, "Headphones", "mic.badge.plus"},
        {MixOutputKind::device, false, "Ann's AirPods Pro", "headphones"},
        {MixOutputKind::device, false, "USB HEADSET", "headphones"},
        {MixOutputKind::device, false, "Studio Headphones", "headphones"},
        {MixOutputKind::device, false, "MacBook Pro Speakers", "hifispeaker"},
        {MixOutputKind::device, false, "Head Set", "hifispeaker"},
    };
    // Only kind, isVirtualMic and name are set, and the rest keep their defaults. The name is
    // streamed so that a failing row can be identified.
    for (const auto& c : cases) {
        MixOutputStatus output;
        output.kind = c.kind;
        output.isVirtualMic = c.virtualMic;
        output.name = c.name;
        EXPECT_EQ(OutputCard::symbol(output).toStdString(), c.symbol) << c.name;
    }
}

TEST_F(OutputCardTest, TheSubtitleSaysHowTheOutputIsDoingAndTheCardStaysOpaque) {
    writeDevices();
    ready();
    const Uuid fed = Uuid::random();
    // This one id is mapped to the Music app, and every case that feeds an app reuses it.
    model->setOutputApps({{fed, {musicID}}});
    // "Not connected" wins over gaps and channels, and only it is orange. Channel indices are
    // zero-based and shown one-based: {2, 3} gives "Ch 3–4", while {0, 1} adds nothing. Gaps are
    // counted with a plural. A connected virtual microphone says "Virtual device" and omits its
    // gaps, or names the device it goes through when it feeds an app.
    const struct {
        MixOutputKind kind;
        bool virtualMic;
        bool connected;
        uint64_t underruns;
        std::vector<int> channels;
        bool feedsAnApp;
        const char* text;
        bool orange;
    } cases[] = {
        {MixOutputKind::device, false, false, 4, {2, 3}, false, "Not connected", true},
        {MixOutputKind::device, true, false, 0, {}, true, "Not connected", true},
        {MixOutputKind::device, false, true, 0, {}, false, "Device", false},
        {MixOutputKind::device, false, true, 1, {}, false, "Device \u00B7 1 short gap", false},
        {MixOutputKind::device, false, true, 4, {}, false, "Device \u00B7 4 short gaps", false},
        {MixOutputKind::device, false, true, 0, {2, 3}, false, "Ch 3\u20134 \u00B7 Device", false},
        {MixOutputKind::device, false, true, 0, {0, 1}, false, "Device", false},
        {MixOutputKind::recorder, false, true, 0, {}, false, "Recorder", false},
        {MixOutputKind::device, true, true, 2, {}, false, "Virtual device", false},
        {MixOutputKind::device, true, true, 0, {}, true, "via Podcast", false},
    };
    // One card is refreshed through every case, so each refresh must replace everything the
    // previous case left behind. The colour function returns red for any id.
    auto* card = new OutputCard(
        *model, desktop, [](const Uuid&) { return QColor(Qt::red); }, grip(), &window);
    column->addWidget(card);
    showAndSettle(window);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MixOutputStatus output;
        // Cases that feed an app use the mapped id; the others get a fresh id that no app mapping
        // knows.
        output.id = c.feedsAnApp ? fed : Uuid::random();
        output.name = "Output";
        output.kind = c.kind;
        output.isVirtualMic = c.virtualMic;
        // Virtual microphones carry the Podcast device's UID, which is why their title becomes
        // "Podcast".
        output.deviceUID = c.virtualMic ? std::optional(podcastUID()) : std::nullopt;
        output.connected = c.connected;
        output.underruns = c.underruns;
        output.channels = c.channels;
        card->refresh(output);
        EXPECT_EQ(card->subtitleLabel()->text().toStdString(), c.text);
        EXPECT_EQ(card->subtitleLabel()->color(),
                  Theme::color(window.palette(), c.orange ? Theme::Tone::orange : Theme::Tone::secondary));
        // The card stays fully opaque even while its output is not connected.
        EXPECT_EQ(card->cardOpacity(), 1.0);
        // The title goes to the app the output feeds first, then to the virtual device's name,
        // then to the output's own name.
        EXPECT_EQ(card->titleLabel()->text(), c.feedsAnApp ? "Music" : c.virtualMic ? "Podcast" : "Output");
        EXPECT_EQ(card->icon()->showsAppIcon(), c.feedsAnApp) << "the icon of the first app it feeds";
    }
}

TEST_F(OutputCardTest, OutputsOfferStereoPairsFromThreeChannelsOn) {
    ready(patch({}, {studioOutput}));
    OutputCard& card = outputCard(0);
    const MixOutputStatus real = card.output();
    // The cases below start from this real status, so the count must be right before they change
    // it.
    ASSERT_EQ(real.deviceChannels, 8);
    // Fewer than three channels give no submenu at all. Three channels give one pair, because the
    // third channel alone cannot form one. The first pair is ticked as the current choice.
    const struct {
        int count;
        std::vector<std::string> channels; // empty: no submenu
    } cases[] = {
        {0, {}}, // the device is gone
        {2, {}},
        {3, {"\u2713  Channels 1\u20132 (stereo)"}},
        {4, {"\u2713  Channels 1\u20132 (stereo)", "      Channels 3\u20134 (stereo)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        MixOutputStatus output = real;
        output.deviceChannels = c.count;
        card.refresh(output);
        // A fresh menu is opened after each refresh, and the previous one is closed first.
        QMenu* menu = openMenu(card);
        ASSERT_TRUE(menu);
        if (c.channels.empty()) {
            EXPECT_EQ(menuLines(*menu), std::vector<std::string>{"Remove output"});
            menu->close();
            continue;
        }
        EXPECT_EQ(menuLines(*menu), (std::vector<std::string>{"Channels >", "---", "Remove output"}));
        QMenu* channels = openSubmenu(*menu, "Channels");
        ASSERT_TRUE(channels);
        EXPECT_EQ(menuLines(*channels), c.channels);
        menu->close();
        // Lets the closed menu go away before the next one opens.
        settle();
    }

    // The real eight channels: a pair is chosen and shown in the subtitle.
    card.refresh(real);
    // Eight channels make four stereo pairs.
    QMenu* channels = openSubmenu(*openMenu(card), "Channels");
    ASSERT_TRUE(channels);
    EXPECT_EQ(channels->actions().size(), 4);
    // The item is chosen by its full text, including the spaces that stand in for the missing
    // tick.
    choose(*channels, "      Channels 3\u20134 (stereo)");
    tick();
    // The choice is stored as zero-based indices, so "3–4" becomes {2, 3}.
    EXPECT_EQ(card.output().channels, (std::vector<int>{2, 3}));
    // A busy machine may have made the device miss a buffer or two: "Device · 2 short gaps".
    EXPECT_TRUE(card.subtitleLabel()->text().startsWith(QString::fromUtf8("Ch 3\u20134 \u00B7 Device")))
        << card.subtitleLabel()->text().toStdString();
    // Only the choice saves. Opening menus and refreshing save nothing.
    EXPECT_EQ(saves(), 1u);
}

TEST_F(OutputCardTest, OnlyTheUsersOwnDevicesCanBeRenamedOrDeleted) {
    writeDevices();
    // Only the second output is on a device from writeDevices, and it feeds Music. The bridge
    // output is not among the user's devices.
    ready(patch({}, {bridgeOutput, outputOn(podcastUID(), "Podcast", R"(["com.example.Music"])")}));
    OutputCard& bridge = outputCard(0);
    EXPECT_EQ(bridge.icon()->symbol(), "mic.badge.plus");
    EXPECT_TRUE(bridge.appTargets()) << "a virtual microphone tells who hears it";
    QMenu* menu = openMenu(bridge);
    // The bridge carries the microphone symbol and an app section, yet it can only be removed.
    EXPECT_EQ(menuLines(*menu), std::vector<std::string>{"Remove output"});
    menu->close();

    OutputCard& podcast = outputCard(1);
    // The card is titled after the app it feeds, not after its device.
    EXPECT_EQ(podcast.titleLabel()->text(), "Music");
    menu = openMenu(podcast);
    EXPECT_EQ(menuLines(*menu),
              (std::vector<std::string>{"Stop sending into Music", "---", "Remove output", "---",
                                        "Rename device\u2026", "Delete device\u2026"}));

    std::vector<foundation::Notification> posted;
    // The observation lasts as long as observing does, which is the rest of the test.
    const auto observing = foundation::NotificationCenter::defaultCenter().observe(
        router::renameVirtualDeviceNotification,
        [&](const foundation::Notification& n) { posted.push_back(n); });
    choose(*menu, "Rename device\u2026");
    // The post happens inside choose, before it returns.
    ASSERT_EQ(posted.size(), 1u) << "posted while the item runs";
    EXPECT_EQ(posted[0].name, "TOLVIRouterRenameVirtualDevice");
    EXPECT_EQ(posted[0].objectString(), podcastUID());
    // The object must hold a std::string, not any other string type.
    EXPECT_NE(std::any_cast<std::string>(&posted[0].object), nullptr) << "the UID travels as a string";

    choose(*openMenu(podcast), "Stop sending into Music");
    tick();
    // The output keeps its entry in outputApps, now empty, and the title falls back to the device
    // name.
    EXPECT_TRUE(model->outputApps().at(podcast.outputId()).empty());
    EXPECT_EQ(podcast.titleLabel()->text(), "Podcast");
    EXPECT_EQ(podcast.icon()->symbol(), "mic.badge.plus");
    EXPECT_EQ(menuLines(*openMenu(podcast)).front(), "Remove output");
    // The menu opened on the line above is still open, so it is closed through the button that
    // opened it.
    podcast.menuButton()->openedMenu()->close();
}

// "Delete device…" on the real menu, answered in the real alert with a click, Escape, or Delete.
TEST_F(OutputCardTest, DeletingADeviceAsksFirstAndNamesTheAppsThatWouldLoseIt) {
    // Writes the user's two virtual devices; the assertions below count them.
    writeDevices();
    ready(patch({}, {outputOn(podcastUID(), "Podcast")}));
    OutputCard& card = outputCard(0);
    // The informative text depends on who is recording from the device: nobody gives a general
    // warning, one app is named, and several are joined with ", ".
    const struct {
        std::vector<const char*> recording;
        const char* informative;
        AlertAnswerer::Answer answer;
    } cases[] = {
        {{},
         "The virtual device is removed from this Mac. Apps that use it as a microphone will need another "
         "one.",
         AlertAnswerer::clicking("Cancel")},
        {{callID},
         "Video Call is using it right now and will lose it.",
         AlertAnswerer::pressing(Qt::Key_Escape)},
        {{callID, browserID},
         "Video Call, Browser are using it right now and will lose it.",
         AlertAnswerer::pressing(Qt::Key_Return)}, // never confirms a deletion
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.informative);
        // Recording states add up across cases, since the first app is still recording in the
        // third case.
        for (const char* app : c.recording)
            h->processes().setRecording(app, true);
        // The model has to refresh its apps to see the new recording states before the alert is
        // built.
        model->refreshApps();
        // The answerer exists before the item is chosen, so it is ready to meet the box when it
        // comes.
        AlertAnswerer alert(c.answer);
        choose(*openMenu(card), "Delete device\u2026");
        ASSERT_TRUE(alert.waitUntilAnswered());
        EXPECT_EQ(alert.message, "Delete \u201CPodcast\u201D?");
        EXPECT_EQ(alert.informative, c.informative);
        EXPECT_EQ(alert.buttons, (QStringList{"Delete", "Cancel"}));
        // The alert must be parented to the window that holds the card.
        EXPECT_EQ(alert.over, &window) << "over the card's window";
        settle();
    }
    tick();
    // Both devices written by writeDevices survive the three refusals, and so does the output.
    EXPECT_EQ(model->virtualDevices().size(), 2u) << "cancelled every time";
    EXPECT_EQ(model->snapshot().outputs.size(), 1u);

    // Only a click on "Delete" removes the device, and the output goes with it.
    AlertAnswerer alert(AlertAnswerer::clicking("Delete"));
    choose(*openMenu(card), "Delete device\u2026");
    ASSERT_TRUE(alert.waitUntilAnswered());
    tick();
    EXPECT_EQ(model->virtualDevices().size(), 1u);
    EXPECT_TRUE(model->snapshot().outputs.empty());
}

// The alert runs an event loop of its own. Run inside the menu's handling of the click that chose the
// item, that loop took the closed menu down under the handler, which then wrote into freed memory.
TEST_F(OutputCardTest, TheDeleteAlertComesOnceTheMenuHasFinishedWithTheChoice) {
    writeDevices();
    ready(patch({}, {outputOn(podcastUID(), "Podcast")}));
    OutputCard& card = outputCard(0);
    // Runs the same check once by pointer and once by keyboard.
    for (const bool byKeyboard : {false, true}) {
        SCOPED_TRACE(byKeyboard ? "keyboard" : "pointer");
        // choosing is true only during the synchronous click or key press. cameWhileChoosing
        // starts out true, so an alert that never ran cannot pass.
        bool choosing = false;
        bool cameWhileChoosing = true;
        AlertAnswerer alert([&](QMessageBox& box) {
            cameWhileChoosing = choosing;
            AlertAnswerer::pressing(Qt::Key_Escape)(box);
        });
        QMenu* menu = openMenu(card);
        ASSERT_NE(menu, nullptr);
        // The QPointer becomes null once the menu is deleted.
        const QPointer<QMenu> watched(menu);
        choosing = true;
        if (byKeyboard) {
            QTest::keyClick(menu, Qt::Key_Up); // from the bottom: the last item
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            const QPoint at = menu->actionGeometry(item(*menu, "Delete device\u2026")).center();
            QTest::mouseMove(menu, at);
            QTest::mouseClick(menu, Qt::LeftButton, {}, at);
        }
        choosing = false;
        // Waits through the event loop for the deferred alert to be answered.
        ASSERT_TRUE(alert.waitUntilAnswered());
        EXPECT_FALSE(cameWhileChoosing);
        settle();
        EXPECT_TRUE(watched.isNull()) << "the closed menu goes";
        // The menu button must not stay pressed after its menu closed under an alert.
        EXPECT_FALSE(card.menuButton()->isDown());
    }
    // Escape refused both deletions.
    EXPECT_EQ(model->virtualDevices().size(), 2u);
}

// The part of a virtual microphone's card that lists the apps it feeds leaves nothing behind when the
// card goes: memory in use is the same after two hundred of them as before.
TEST_F(OutputCardTest, TheAppRowsOfAVirtualMicrophoneGoWithItsCard) {
    writeDevices();
    ready(patch({}, {outputOn(podcastUID(), "Podcast", R"(["com.example.Music","com.example.VideoCall"])")}));
    const MixOutputStatus output = model->snapshot().outputs.at(0);
    // One lifetime of the app list: it is created, refreshed with two apps, and deleted.
    const auto life = [&] {
        auto* targets = new AppTargets(*model, &window);
        targets->refresh(output);
        EXPECT_EQ(targets->targetTexts().size(), 2u);
        delete targets;
    };
    for (int i = 0; i < 20; ++i)
        life(); // what the window keeps once (fonts, icons, styles) is made now
    settle();
    // The count is the whole process's, and the program's other threads allocate now and then too: the
    // least that three spans of two hundred lists grew by is what the lists keep.
    const auto inUse = [] { return static_cast<long long>(mallinfo2().uordblks); };
    // Starts at the largest value, so the first span always sets it.
    long long least = std::numeric_limits<long long>::max();
    for (int span = 0; span < 3; ++span) {
        const long long before = inUse();
        for (int i = 0; i < 200; ++i)
            life();
        settle();
        // Keeps the smallest growth over the spans. Growths of 5000, 900 and 1200 bytes leave 900,
        // below the limit. Another thread's allocation inflates one span but not the minimum.
        least = std::min(least, inUse() - before);
    }
    // 2048 bytes over two hundred lifetimes is about ten bytes each.
    EXPECT_LT(least, 2048) << "bytes kept by two hundred lists that are gone";
}

// An app's row is kept while the app stays among the output's apps, whatever comes or goes around it.
TEST_F(OutputCardTest, AnAppRowThatStaysIsKeptWhenAnotherAppGoes) {
    writeDevices();
    ready(patch({}, {outputOn(podcastUID(), "Podcast", R"(["com.example.Music","com.example.VideoCall"])")}));
    OutputCard& card = outputCard(0);
    AppTargets* targets = card.appTargets();
    ASSERT_TRUE(targets);
    ASSERT_EQ(targets->targetTexts().size(), 2u);
    // Keeps the second row's label to check that the same object survives, rather than a newly
    // made one.
    TextLabel* call = targets->targetTexts()[1];
    model->removeAppTarget("com.example.Music", card.outputId());
    tick();
    // The check is on the pointer, so a new label with the same text would fail it.
    EXPECT_EQ(targets->targetTexts(), std::vector<TextLabel*>{call});
    EXPECT_TRUE(call->isVisibleTo(targets));
}

TEST_F(OutputCardTest, RemovingAnOutputDropsItsAppTargets) {
    writeDevices();
    ready(patch({}, {outputOn(streamUID(), "Stream Mix", R"(["com.example.Music"])"), studioOutput}));
    OutputCard& card = outputCard(0);
    const Uuid id = card.outputId();
    choose(*openMenu(card), "Remove output");
    // The app mapping is gone right after the choice, before the model's next tick.
    EXPECT_EQ(model->outputApps().count(id), 0u);
    tick();
    ASSERT_EQ(model->snapshot().outputs.size(), 1u);
    EXPECT_NE(model->snapshot().outputs[0].id, id);
    // Only the removal saves.
    EXPECT_EQ(saves(), 1u);
}

TEST_F(OutputCardTest, ChipsListTheConnectedInputsAndTheirCrossesDisconnectThem) {
    ready(patch({toneSource, micSource, toneSource}, {studioOutput}, "[[2,0],[0,0]]"));
    OutputCard& card = outputCard(0);
    ConnectedInputs* inputs = card.connectedInputs();
    // The patch starts with two of the three inputs connected to this output, so there are two
    // chips.
    ASSERT_EQ(inputs->chips().size(), 2u);
    EXPECT_TRUE(inputs->emptyText()->isHidden());
    const auto& sources = model->snapshot().sources;
    // A chip's ✕ as assistive technologies and the pointer find it.
    const auto crossOf = [&](std::size_t chip) {
        // The list's accessible interface has one child per chip, and the first child of a chip is
        // its cross. A missing chip gives null.
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(inputs)->child(int(chip));
        return element ? element->child(0) : nullptr;
    };
    // The tooltip is read at the centre of the chip's cross, where the pointer would rest.
    const auto tipOf = [&](std::size_t chip) {
        return inputs->toolTipAt(inputs->chips()[chip].cross().center());
    };
    ASSERT_TRUE(crossOf(0));
    EXPECT_EQ(crossOf(0)->text(QAccessible::Name), "Disconnect Test tone 440 Hz");
    EXPECT_EQ(tipOf(0), "Disconnect Test tone 440 Hz");

    // Connects the second source, the microphone, which becomes the third chip.
    model->connect(sources[1].id, card.outputId());
    tick();
    ASSERT_EQ(inputs->chips().size(), 3u);
    // In the order of the inputs column, two columns in the card's 290 points.
    ASSERT_EQ(ConnectedInputs::columns(inputs->width()), 2);
    // A copy of the layout, so later changes to the list cannot alter what is checked.
    const auto chips = inputs->chips();
    ASSERT_TRUE(crossOf(1));
    EXPECT_EQ(crossOf(1)->text(QAccessible::Name), "Disconnect MacBook Pro Microphone");
    // The first two chips share a row. The third wraps to x = 0 on a second row, one gap below.
    EXPECT_EQ(chips[0].rect.y(), chips[1].rect.y());
    EXPECT_EQ(chips[2].rect.x(), 0);
    EXPECT_EQ(chips[2].rect.y(), chips[0].rect.height() + ConnectedInputs::kGap);
    // Each column is (width − gap) / 2 wide, so the second one starts at (width − gap) / 2 + gap.
    EXPECT_EQ(chips[1].rect.x(), (inputs->width() - ConnectedInputs::kGap) / 2 + ConnectedInputs::kGap);
    // The list is exactly as tall as two rows and the gap between them.
    EXPECT_EQ(inputs->height(), 2 * chips[0].rect.height() + ConnectedInputs::kGap);

    // Always clicks the cross of the first remaining chip, so the count falls from 3 to 2, 1 and
    // 0.
    for (int left = 3; left > 0; --left) {
        QTest::mouseClick(inputs, Qt::LeftButton, {}, inputs->chips()[0].cross().center());
        settle();
        tick();
        EXPECT_EQ(inputs->chips().size(), std::size_t(left - 1));
    }
    EXPECT_TRUE(inputs->emptyText()->isVisible());
    EXPECT_EQ(inputs->emptyText()->text(), "No inputs yet: drag an input's \u25CF here.");
    // Four saves in all: one for the connection and one for each disconnection.
    EXPECT_EQ(saves(), 4u) << "the connection and the three disconnections";
}

TEST_F(OutputCardTest, TabGoesFromCrossToCrossAndSpaceDisconnects) {
    ready(patch({toneSource, micSource}, {studioOutput}, "[[0,0],[1,0]]"));
    ConnectedInputs* inputs = outputCard(0).connectedInputs();
    ASSERT_EQ(inputs->chips().size(), 2u);
    // Focus arrives by Tab, which puts it on the first chip's cross.
    inputs->setFocus(Qt::TabFocusReason);
    // Waits up to 2000 ms for the focus to land.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inputs->hasFocus(); }, 2000));
    EXPECT_EQ(inputs->focusedChip(), 0);
    QTest::keyClick(inputs, Qt::Key_Tab);
    EXPECT_EQ(inputs->focusedChip(), 1) << "the second chip's \u2715, not the next control";
    // Space disconnects the focused chip, which is the microphone, and leaves the tone.
    QTest::keyClick(inputs, Qt::Key_Space);
    tick();
    ASSERT_EQ(inputs->chips().size(), 1u);
    EXPECT_EQ(inputs->chips()[0].name, "Test tone 440 Hz");
    // The focused index moves back to the chip that remains.
    EXPECT_EQ(inputs->focusedChip(), 0) << "the focus stays among the chips";
    QTest::keyClick(inputs, Qt::Key_Tab);
    // -1 means that no chip has the focus.
    EXPECT_EQ(inputs->focusedChip(), -1) << "after the last \u2715, Tab leaves the chips";
}

TEST_F(OutputCardTest, ColumnsOfChipsAreAtLeast110PointsWide) {
    // Two columns first fit at 225 points and three at 340, so every column after the first adds
    // 115 points. Below 110 points there is still one column.
    const std::pair<int, int> cases[] = {{60, 1}, {110, 1}, {224, 1}, {225, 2}, {290, 2}, {339, 2}, {340, 3}};
    for (const auto& [width, columns] : cases)
        EXPECT_EQ(ConnectedInputs::columns(width), columns) << width;
}

TEST_F(OutputCardTest, AVirtualMicrophoneSaysWhoHearsItAndHowToMakeAnAppListen) {
    writeDevices();
    ready(patch({}, {outputOn(podcastUID(), "Podcast")}));
    OutputCard& card = outputCard(0);
    AppTargets* targets = card.appTargets();
    ASSERT_TRUE(targets);
    // Collects the target rows, then whichever of the three notes are visible, then the button's
    // text in brackets.
    const auto shown = [&] {
        std::vector<std::string> lines = texts(targets->targetTexts());
        for (TextLabel* label : {targets->othersText(), targets->noneText(), targets->defaultInputText()})
            if (label->isVisible())
                lines.push_back(label->text().toStdString());
        if (targets->makeDefaultButton()->isVisible())
            lines.push_back("[" + targets->makeDefaultButton()->text().toStdString() + "]");
        return lines;
    };
    // The model must refresh both its apps and its devices before the card shows the new state.
    const auto update = [&] {
        model->refreshApps();
        model->refreshDevices();
        tick();
    };

    // Nobody: how to make an app listen, and the default input.
    EXPECT_EQ(shown(),
              (std::vector<std::string>{
                  "No app is listening yet. In the app, choose <b>Podcast</b> as its input or microphone.",
                  "[Make it this Mac's default input]"}));
    EXPECT_EQ(targets->makeDefaultButton()->toolTip(),
              "For apps that record from the Mac's default input instead of letting you choose");
    // Clicking the button makes Podcast the default input, and the button gives way to a note.
    click(targets->makeDefaultButton());
    update();
    EXPECT_EQ(model->defaultInputUID(), podcastUID());
    EXPECT_EQ(shown().back(), "Podcast is this Mac's default input, so apps that use the default hear it.");

    // Another app starts recording from it: "Heard by" replaces both.
    h->processes().setRecording(callID, true);
    update();
    // An app recording from the device replaces both the instruction and the default-input note.
    EXPECT_EQ(shown(), std::vector<std::string>{"Heard by Video Call"});
    EXPECT_EQ(targets->othersText()->color(), Theme::green(window.palette()));

    // The output feeds the call, which listens; the browser also records from the device.
    model->setOutputApps({{card.outputId(), {callID}}});
    h->processes().setRecording(browserID, true);
    update();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Video Call is listening", "Also heard by Browser"}));
    // An app that listens is shown in green at medium weight.
    EXPECT_EQ(targets->targetTexts()[0]->color(), Theme::green(window.palette()));
    EXPECT_EQ(targets->targetTexts()[0]->font().weight(), QFont::Medium);

    // The call stops: it is told how, and the default input shows again.
    h->processes().setRecording(callID, false);
    // The app stops listening: its row turns orange at normal weight and tells how to choose the
    // device, and the default-input note returns.
    update();
    EXPECT_EQ(shown(),
              (std::vector<std::string>{
                  "Video Call is not listening yet. In Video Call, choose <b>Podcast</b> as its input "
                  "or microphone.",
                  "Also heard by Browser",
                  "Podcast is this Mac's default input, so apps that use the default hear it."}));
    EXPECT_EQ(targets->targetTexts()[0]->color(), Theme::orange(window.palette()));
    EXPECT_EQ(targets->targetTexts()[0]->font().weight(), QFont::Normal);
}

TEST_F(OutputCardTest, NamesAreShownAsTextNotAsMarkup) {
    writeDevices();
    ready(patch({}, {outputOn(podcastUID(), "Podcast")}));
    // The rename happens before the card is fetched, so the card is built with the new name.
    model->renameVirtualDevice(podcastUID(), "<i>Show</i> & Tell");
    OutputCard& card = outputCard(0);
    // The instruction is rich text, so the name is escaped inside it and only the <b> around it is
    // markup.
    EXPECT_EQ(
        card.appTargets()->noneText()->text().toStdString(),
        "No app is listening yet. In the app, choose <b>&lt;i&gt;Show&lt;/i&gt; &amp; Tell</b> as its input "
        "or microphone.");
    // The title shows the name literally, with no escaping.
    EXPECT_EQ(card.titleLabel()->text(), "<i>Show</i> & Tell");
}

TEST_F(OutputCardTest, ARecorderHasItsControlsAndNoAppSection) {
    ready(patch({}, {R"({"kind":"recorder","name":"Recorder","gainDB":0,"muted":false})"}));
    OutputCard& card = outputCard(0);
    EXPECT_EQ(card.icon()->symbol(), "record.circle");
    EXPECT_EQ(card.subtitleLabel()->text(), "Recorder");
    // The recorder's controls must exist and be visible.
    EXPECT_TRUE(card.recorderControls() && card.recorderControls()->isVisible());
    // A recorder has no app section at all.
    EXPECT_EQ(card.appTargets(), nullptr);
}

} // namespace
} // namespace router::test
