// The application's in-process notifications: by name, with any object or none, to the observers that
// exist when the post begins.
#include <NotificationCenter.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace router {
namespace {

// "a" hears the object itself, "b" only whether there is one, and the "other" observer never hears
// "rename".
TEST(NotificationCenter, DeliversTheObjectToEveryObserverOfTheNameInTheOrderTheyCame) {
    NotificationCenter center;
    std::vector<std::string> heard;
    const auto a = center.addObserver("rename", [&](const std::any* object) {
        heard.push_back(object ? "a:" + std::any_cast<std::string>(*object) : "a:none");
    });
    center.addObserver("rename",
                       [&](const std::any* object) { heard.push_back(object ? "b:some" : "b:none"); });
    center.addObserver("other", [&](const std::any*) { heard.push_back("other"); });

    center.post("rename", std::any(std::string("uid-1")));
    center.post("rename");
    EXPECT_EQ(heard, (std::vector<std::string>{"a:uid-1", "b:some", "a:none", "b:none"}));

    heard.clear();
    // Removing a token a second time changes nothing.
    center.removeObserver(a);
    center.removeObserver(a); // twice: nothing
    center.post("rename");
    EXPECT_EQ(heard, std::vector<std::string>{"b:none"});
}

TEST(NotificationCenter, AnObserverRemovedDuringAPostIsNotCalledAfterwards) {
    NotificationCenter center;
    std::vector<std::string> heard;
    // Starts at 0 because the first observer captures it by reference before `addObserver` returns
    // its token.
    NotificationCenter::Token second = 0;
    // During the post this removes the second observer and adds a new one; neither runs, since
    // removal takes effect at once and observers added after the start wait for the next post.
    center.addObserver("closing", [&](const std::any*) {
        heard.push_back("first");
        center.removeObserver(second);
        center.addObserver("closing", [&](const std::any*) { heard.push_back("added"); });
    });
    second = center.addObserver("closing", [&](const std::any*) { heard.push_back("second"); });
    center.post("closing");
    EXPECT_EQ(heard, std::vector<std::string>{"first"}) << "removed before its turn; added after the start";
}

} // namespace
} // namespace router
