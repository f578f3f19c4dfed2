/*
 * Checks that a post reaches only the observers registered for its name, in the order they were
 * added, plus any registered with an empty name, which see every post. Removing an observer by its
 * token stops delivery, and a removal made inside a callback already applies to the rest of the
 * same post.
 */
#include <gtest/gtest.h>

#include "platform/run/NotificationCenter.h"

using namespace clarimond::platform;

TEST(NotificationCenter, ObserversOfTheNameGetTheObjectInOrder) {
    NotificationCenter center;
    std::vector<std::string> seen;
    auto a = center.addObserver("Clarimondchange", [&](const Notification& n) {
        seen.push_back("a:" + std::any_cast<std::string>(n.object));
    });
    auto other = center.addObserver("other", [&](const Notification&) { seen.push_back("other"); });
    // The empty name matches every post, so this observer sees "Clarimondchange" after a, while
    // "other" is never called.
    auto all =
        center.addObserver("", [&](const Notification& n) { seen.push_back("all:" + n.name); });
    center.post("Clarimondchange", std::string("de"));
    EXPECT_EQ(seen, (std::vector<std::string>{"a:de", "all:Clarimondchange"}));
    center.removeObserver(a);
    center.removeObserver(other);
    center.removeObserver(all);
    seen.clear();
    center.post("Clarimondchange", std::string("fr"));
    EXPECT_TRUE(seen.empty());
}

TEST(NotificationCenter, AnObserverMayRemoveAnotherWhileCalled) {
    NotificationCenter center;
    int secondCalls = 0;
    NotificationCenter::Token second = 0;
    center.addObserver("n", [&](const Notification&) { center.removeObserver(second); });
    second = center.addObserver("n", [&](const Notification&) { ++secondCalls; });
    // The first observer removes second during this post, and second is not called, so the removal
    // applies before the remaining observers of the same post run.
    center.post("n");
    EXPECT_EQ(secondCalls, 0);
    {
        // The scoped observer counts once for the post inside the block; the later post leaves the
        // count at 1, so leaving the scope unregisters it.
        ScopedObserver scoped(
            "n", [&](const Notification&) { ++secondCalls; }, center);
        center.post("n");
    }
    center.post("n");
    EXPECT_EQ(secondCalls, 1);
}
