/*
 * Checks four small platform pieces in isolation: QtBundle's images, localisation and version
 * string, NotificationCenter's synchronous dispatch, FakeClock's virtual time and recorded sleeps,
 * and ControlStrip's visibility rule. None of them needs a fixture; each test builds its own
 * object on the stack.
 */
#include "platform/bundle/QtBundle.h"
#include "platform/clock/FakeClock.h"
#include "platform/controlstrip/ControlStrip.h"
#include "platform/notifications/NotificationCenter.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(BundleTest, NamedImagesLocalisationAndVersion) {
    platform::QtBundle bundle;
    // Each named image must load and contain at least one pixel that is not fully transparent.
    for (const char* name :
         {"menubar-on", "menubar-off", "mic-on", "mic-off", "alert-mic-on", "alert-mic-off", "check"}) {
        const QImage image = bundle.image(name);
        ASSERT_FALSE(image.isNull()) << name;
        // Drawn, not blank.
        bool anyInk = false;
        // Both loops stop at the first pixel with nonzero alpha.
        for (int y = 0; y < image.height() && !anyInk; ++y)
            for (int x = 0; x < image.width() && !anyInk; ++x)
                anyInk = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(anyInk) << name;
    }
    EXPECT_EQ(bundle.image("mic-on", QSize(64, 64)).size(), QSize(64, 64));
    EXPECT_TRUE(bundle.image("no-such-image").isNull());
    // A relative path that climbs out with .. gives a null image, like an unknown name.
    EXPECT_TRUE(bundle.image("../resources/mic-on").isNull());
    EXPECT_EQ(bundle.localized("Mic Muted"), "Mic Muted");
    EXPECT_FALSE(bundle.shortVersion().isEmpty());
    // Two dots means three parts, as in 1.2.3.
    EXPECT_EQ(bundle.shortVersion().count('.'), 2);
}

TEST(NotificationCenterTest, SynchronousInOrderAndSafeAgainstRemovalDuringPost) {
    platform::NotificationCenter center;
    std::vector<int> calls;
    platform::NotificationCenter::Token second = -1;
    // Observers for one name run in the order they were added. The first removes the second during
    // the post, so the second must be skipped, and the observer on Other never runs.
    center.addObserver("VorloToogle", [&] {
        calls.push_back(1);
        center.removeObserver(second); // removed before its turn: must not run
    });
    second = center.addObserver("VorloToogle", [&] { calls.push_back(2); });
    center.addObserver("Other", [&] { calls.push_back(3); });
    const auto self = center.addObserver("VorloToogle", [&] { calls.push_back(4); });

    center.post("VorloToogle");
    EXPECT_EQ(calls, (std::vector<int>{1, 4}));

    center.removeObserver(self);
    calls.clear();
    center.post("VorloToogle");
    EXPECT_EQ(calls, (std::vector<int>{1}));
}

TEST(FakeClockTest, RunsDueWorkInOrderWithoutSleeping) {
    platform::FakeClock clock;
    std::vector<int> order;
    clock.singleShot(1000ms, [&] { order.push_back(2); });
    clock.singleShot(230ms, [&] {
        order.push_back(1);
        // Scheduled at 230 ms for 770 ms later, so it falls due at 1000 ms like the first job and
        // runs after it because it was queued later.
        clock.singleShot(770ms, [&] { order.push_back(3); }); // due with the 1.0 s one, later order
    });
    clock.advance(229ms);
    EXPECT_TRUE(order.empty());
    clock.advance(1ms);
    EXPECT_EQ(order, (std::vector<int>{1}));
    clock.advance(770ms);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(clock.pending(), 0u);

    const QDateTime before = clock.now();
    // Sleep returns at once, records the duration and moves now() forward by it: 400000 µs is 400
    // ms.
    clock.sleep(400000us);
    EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::microseconds>{400000us}));
    EXPECT_EQ(before.msecsTo(clock.now()), 400);
}

// An item is visible only once it is added and marked present. Adding it twice still shows it
// once, and removing it keeps the presence flag.
TEST(ControlStripTest, ShowsOnlyPlacedItemsThatArePresent) {
    platform::ControlStrip strip;
    auto item = std::make_shared<platform::CustomTouchBarItem>("quib.startItem");
    strip.addSystemTrayItem(item);
    EXPECT_TRUE(strip.visibleItems().empty()) << "placed but not present";
    strip.setControlStripPresence("quib.startItem", true);
    EXPECT_EQ(strip.visibleItems().size(), 1u);
    strip.addSystemTrayItem(item);
    EXPECT_EQ(strip.visibleItems().size(), 1u) << "placing twice shows it once";
    strip.removeSystemTrayItem(item);
    EXPECT_TRUE(strip.visibleItems().empty());
    EXPECT_TRUE(strip.presence("quib.startItem")) << "removal leaves the presence alone";
}

} // namespace
