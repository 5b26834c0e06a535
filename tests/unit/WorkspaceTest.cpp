/*
 * Tests `FakeWorkspace`: finding running applications by bundle identifier, comparing application
 * handles with `sameApplication`, and `finishRequests`. `finishRequests` runs the event loop until
 * `underWay` is cleared or the time limit passes.
 */
#include "platform/workspace/FakeWorkspace.h"

#include <QTimer>
#include <gtest/gtest.h>

using platform::FakeWorkspace;

namespace {

// The lookup is exact and case-sensitive, so "Daemon2" and the upper-case identifier are left out.
// Matches come back in the order they were added.
TEST(WorkspaceTest, FindsApplicationsByExactBundleIdentifierInListOrder) {
    FakeWorkspace ws;
    const auto first = ws.addApp(QStringLiteral("first"), QStringLiteral("org.example.Daemon"));
    ws.addApp(QStringLiteral("other"), QStringLiteral("org.example.Daemon2"));
    ws.addApp(QStringLiteral("upper"), QStringLiteral("ORG.EXAMPLE.DAEMON"));
    const auto second = ws.addApp(QStringLiteral("second"), QStringLiteral("org.example.Daemon"));

    const auto found = ws.runningApplications(QStringLiteral("org.example.Daemon"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], first);
    EXPECT_EQ(found[1], second);
    EXPECT_TRUE(ws.runningApplications(QStringLiteral("org.example.Missing")).empty());
}

TEST(WorkspaceTest, SameApplicationNeedsTwoHandlesToOneApplication) {
    FakeWorkspace ws;
    const auto app = ws.addApp(QStringLiteral("app"));
    const auto other = ws.addApp(QStringLiteral("other"));

    // `handleTo` gives a second handle to the same application, which `sameApplication` accepts.
    // Any null argument gives false, even two nulls.
    EXPECT_TRUE(platform::sameApplication(app, FakeWorkspace::handleTo(app)));
    EXPECT_FALSE(platform::sameApplication(app, other));
    EXPECT_FALSE(platform::sameApplication(app, nullptr));
    EXPECT_FALSE(platform::sameApplication(nullptr, app));
    EXPECT_FALSE(platform::sameApplication(nullptr, nullptr));
}

// The end of the run waits for an unhide that a backend carries out in steps.
TEST(WorkspaceTest, FinishRequestsRunsTheEventLoopUntilNoneIsUnderWay) {
    using namespace std::chrono_literals;
    FakeWorkspace ws;
    // With nothing under way, it returns true even with a zero limit.
    EXPECT_TRUE(ws.finishRequests(0ms)) << "nothing under way: done at once";

    ws.underWay = true;
    bool stepRan = false;
    // The timer clears `underWay` after 30 ms, which can only happen if `finishRequests` runs the
    // event loop.
    QTimer::singleShot(30, [&] {
        stepRan = true;
        ws.underWay = false;
    });
    EXPECT_TRUE(ws.finishRequests(10s));
    EXPECT_TRUE(stepRan) << "returned before the event loop carried the request out";

    // A request that never ends is given up at the limit.
    ws.underWay = true;
    // `underWay` is never cleared, so the call returns false once the 50 ms limit passes.
    EXPECT_FALSE(ws.finishRequests(50ms));
}

} // namespace
