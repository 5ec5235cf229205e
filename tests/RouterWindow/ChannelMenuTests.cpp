/*
 * Tests the channel menu helpers from pure functions up to a live menu. channelBadge turns
 * zero-based channel indices into a short one-based badge. channelChoices lists the stereo pairs
 * and, if asked, the mono channels a card can offer for a given channel count. ChannelMenu::add
 * turns those choices into a "Channels" submenu, ticks the current one, and calls back with the
 * picked channels.
 */
#include "WindowTestSupport.h"

#include <Cards/ChannelMenu.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace router {
namespace {

// Channels are stored from zero and shown from one, and only the first two entries form the badge.
// The order is kept: {1, 0} gives "Ch 2–1", not a sorted range. {0, 1} on its own is the default
// pair and gives no badge.
TEST(ChannelMenu, BadgeNamesChannelsCountingFromOneAndHidesTheDefaultPair) {
    const struct {
        std::vector<int> channels;
        const char* badge; // null: no badge
    } cases[] = {
        {{}, nullptr},
        {{0, 1}, nullptr},
        {{0}, "Ch 1"},
        {{2}, "Ch 3"},
        {{2, 3}, "Ch 3\u20134"},
        {{1, 0}, "Ch 2\u20131"},
        {{0, 1, 2}, "Ch 1\u20132"}, // only the first two count, and [0, 1] is the default only on its own
        {{4, 5, 6}, "Ch 5\u20136"},
    };
    for (const auto& c : cases) {
        const auto badge = channelBadge(c.channels);
        // When no badge is expected, the streamed message dereferences the optional. Gtest
        // evaluates it only when the expectation fails, so it is reached only if a badge came
        // back.
        if (c.badge)
            EXPECT_EQ(badge.value_or("(none)").toStdString(), c.badge);
        else
            EXPECT_FALSE(badge) << badge->toStdString();
    }
}

// Flattens the choices to their label strings, so whole lists compare in one EXPECT_EQ and print
// readably when they differ.
std::vector<std::string> labels(const std::vector<ChannelChoice>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices)
        out.push_back(c.label.toStdString());
    return out;
}

// Pairs start on even channels, so 5 channels give 1–2 and 3–4 and leave channel 5 out of the
// pairs. Mono choices follow all pairs. A single channel yields no choices even with mono allowed.
TEST(ChannelMenu, ChoicesArePairsFromEvenChannelsThenSingleChannels) {
    using V = std::vector<std::string>;
    EXPECT_EQ(labels(channelChoices(0, true)), V{});
    EXPECT_EQ(labels(channelChoices(1, true)), V{});
    EXPECT_EQ(labels(channelChoices(2, false)), V{"Channels 1\u20132 (stereo)"});
    EXPECT_EQ(labels(channelChoices(5, false)),
              (V{"Channels 1\u20132 (stereo)", "Channels 3\u20134 (stereo)"}));
    EXPECT_EQ(labels(channelChoices(3, true)),
              (V{"Channels 1\u20132 (stereo)", "Channel 1 (mono)", "Channel 2 (mono)", "Channel 3 (mono)"}));
    // With 4 channels and mono, the list is [0,1], [2,3], [0], [1], [2], [3]. So index 1 is the
    // second pair and index 5 is mono channel 4.
    const auto four = channelChoices(4, true);
    EXPECT_EQ(four[1].channels, (std::vector<int>{2, 3}));
    EXPECT_EQ(four[5].channels, (std::vector<int>{3}));
}

// The ticked item of the submenu, by its label without the tick.
QString ticked(QMenu& submenu) {
    // A ticked item's text begins with a check mark and two spaces, while its objectName holds the
    // bare label. An empty QString means nothing is ticked.
    for (QAction* item : submenu.actions()) {
        if (item->text().startsWith(QStringLiteral("\u2713  ")))
            return item->objectName();
    }
    return {};
}

// An empty current list ticks the default pair. Unticked items carry six spaces before the label,
// so their text lines up with the ticked one.
TEST(ChannelMenu, TicksTheCurrentChoiceWithTheDefaultPairForAnEmptyList) {
    QMenu menu;
    const std::vector<int> none;
    QMenu* submenu = ChannelMenu::add(menu, 4, none, true, [](std::vector<int>) {});
    ASSERT_TRUE(submenu);
    EXPECT_EQ(submenu->title(), "Channels");
    EXPECT_EQ(ticked(*submenu), "Channels 1\u20132 (stereo)");
    for (QAction* item : submenu->actions()) {
        if (item->objectName() != ticked(*submenu)) {
            EXPECT_TRUE(item->text().startsWith("      " + item->objectName())) << item->text().toStdString();
        }
    }

    QMenu other;
    const std::vector<int> third{2};
    ChannelMenu::add(other, 4, third, true, [](std::vector<int>) {});
    // The submenu is reached as the menu of the parent's first action. Current {2} ticks the mono
    // choice for channel 3.
    EXPECT_EQ(ticked(*other.actions().first()->menu()), "Channel 3 (mono)");
}

// add returns nullptr and leaves the parent untouched when there are no choices. Two channels
// without mono still give one choice.
TEST(ChannelMenu, AddsNothingWithoutChoices) {
    QMenu menu;
    const std::vector<int> none;
    EXPECT_EQ(ChannelMenu::add(menu, 1, none, true, [](std::vector<int>) {}), nullptr);
    EXPECT_EQ(ChannelMenu::add(menu, 2, none, false, [](std::vector<int>) {})->actions().size(), 1);
    EXPECT_EQ(ChannelMenu::add(menu, 0, none, true, [](std::vector<int>) {}), nullptr);
    // Counting the parent's actions shows that the two null-returning calls added no entry.
    EXPECT_EQ(menu.actions().size(), 1); // only the two-channel one
}

// Real key events need a shown menu. Down selects the only top-level entry, Right opens its
// submenu on the first pair, Down moves to the second pair, and Return fires the callback with {2,
// 3}.
TEST(ChannelMenu, PickingAnItemWithTheKeyboardChoosesItsChannels) {
    QMenu menu;
    std::vector<std::vector<int>> chosen;
    const std::vector<int> none;
    QMenu* submenu = ChannelMenu::add(menu, 4, none, false, [&](std::vector<int> c) { chosen.push_back(c); });
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::keyClick(&menu, Qt::Key_Down);
    QTest::keyClick(&menu, Qt::Key_Right);
    // Keys sent before the submenu is exposed would not reach it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(submenu));
    QTest::keyClick(submenu, Qt::Key_Down); // from "Channels 1–2 (stereo)" to "Channels 3–4 (stereo)"
    QTest::keyClick(submenu, Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], (std::vector<int>{2, 3}));
}

} // namespace
} // namespace router
