// The notification centre: observers by name, called during the post, in the order they came.
#include <Foundation/NotificationCenter.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace foundation {
namespace {

TEST(NotificationCenter, ObserversOfTheNameAreCalledDuringThePostInOrder) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // addObserver returns a token that needs removeObserver, while observe returns an Observation
    // that removes itself when destroyed; observers of a name run in the order added.
    const auto first = center.addObserver(
        "A", [&](const Notification& n) { calls.push_back("first " + n.objectString().value_or("-")); });
    const auto other = center.observe("B", [&](const Notification&) { calls.push_back("other"); });
    {
        const auto second = center.observe(
            "A", [&](const Notification& n) { calls.push_back("second " + n.objectString().value_or("-")); });
        // Both A observers run within the post, first before second, and B's is not called.
        center.post("A", std::string("uid-1"));
        EXPECT_EQ(calls, (std::vector<std::string>{"first uid-1", "second uid-1"}));
    }
    calls.clear();
    // second is gone with its scope, and a post without an object reads as nullopt, hence "-";
    // after first is removed, the uid-2 post calls nothing.
    center.post("A");
    center.removeObserver(first);
    center.post("A", std::string("uid-2"));
    EXPECT_EQ(calls, std::vector<std::string>{"first -"}) << "gone with its observation, then removed";
}

// objectString succeeds only for a std::string or a non-null C string; empty, numeric and
// null-pointer objects give nullopt.
TEST(NotificationCenter, OnlyAStringObjectReadsAsAString) {
    const std::pair<std::any, std::optional<std::string>> cases[] = {
        {std::string("com.tolvi.audiobridge.device.1"), "com.tolvi.audiobridge.device.1"},
        {"literal", "literal"},
        {std::any(), std::nullopt},
        {42, std::nullopt},
        {static_cast<const char*>(nullptr), std::nullopt},
    };
    for (const auto& [object, text] : cases)
        EXPECT_EQ((Notification{"N", object}.objectString()), text);
}

// A removal during a post takes effect within that post, while an observer added during it runs
// only from the next post.
TEST(NotificationCenter, AnObserverMayChangeTheObserversWhileAPostRuns) {
    NotificationCenter center;
    std::vector<std::string> calls;
    NotificationCenter::Token later = 0;
    NotificationCenter::Observation added;
    center.addObserver("A", [&](const Notification&) {
        calls.push_back("remover");
        center.removeObserver(later); // not called by this post any more
        // The active() check stops the second post from adding another observer.
        if (!added.active())
            added = center.observe("A", [&](const Notification&) { calls.push_back("added"); });
    });
    later = center.addObserver("A", [&](const Notification&) { calls.push_back("removed"); });
    center.post("A");
    EXPECT_EQ(calls, std::vector<std::string>{"remover"}) << "one added during the post waits for the next";
    calls.clear();
    center.post("A");
    EXPECT_EQ(calls, (std::vector<std::string>{"remover", "added"}));
}

} // namespace
} // namespace foundation
