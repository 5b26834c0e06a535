/*
 * Tests HideApps against a fake workspace that records each hide and unhide as a call, in the
 * order the apps were added: finder, editor, browser. Switching on asks for the running
 * applications once and hides each one except an app that is both frontmost and the last
 * frontmost. Both values are read again before each app. Switching off unhides every running app.
 * A refused hide or unhide does not stop the walk, and switching on returns the window ids of the
 * apps it actually hid. lastFrontMostApp is shared state, so the fixture clears it on both sides
 * of each test.
 */
#include "Core/HideApps.h"

#include "platform/workspace/FakeWorkspace.h"
#include "support/Fakes.h"

#include <gtest/gtest.h>

using platform::FakeRunningApplication;
using platform::FakeWorkspace;
using Call = FakeWorkspace::Call;

namespace {

// Builds the Call record that the fake logs for a hide of the named app; unhide below does the
// same for an unhide.
Call hide(const char* app) {
    return {QStringLiteral("hide"), QString::fromLatin1(app)};
}
Call unhide(const char* app) {
    return {QStringLiteral("unhide"), QString::fromLatin1(app)};
}

class HideAppsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ws = test::installFake<platform::Workspace, FakeWorkspace>();
        finder = ws->addApp(QStringLiteral("finder"));
        editor = ws->addApp(QStringLiteral("editor"));
        browser = ws->addApp(QStringLiteral("browser"));
        // lastFrontMostApp outlives a test, so a value left behind could spare an app in the next
        // test.
        lastFrontMostApp().reset();
    }
    void TearDown() override {
        lastFrontMostApp().reset();
        platform::Service<platform::Workspace>::uninstall();
    }

    FakeWorkspace* ws = nullptr;
    std::shared_ptr<FakeRunningApplication> finder, editor, browser;
};

// The write hides every app, three calls since nothing is frontmost, yet isEnabled reads false
// afterwards.
TEST_F(HideAppsTest, IsEnabledAlwaysReadsFalse) {
    HideApps::setIsEnabled(true);
    EXPECT_FALSE(HideApps::isEnabled());
    EXPECT_EQ(ws->calls.size(), 3u); // the write still hid every app
}

struct SparingCase {
    const char* name;
    const char* frontmost;     // nullptr: no frontmost application
    const char* lastFrontMost; // nullptr: none yet
    std::vector<const char*> hidden;
};

class HideAppsSparingTest : public HideAppsTest, public ::testing::WithParamInterface<SparingCase> {
protected:
    // Looks an app up by name and returns a new handle to it, so sparing cannot depend on two
    // values being the same shared_ptr.
    std::shared_ptr<FakeRunningApplication> byName(const char* name) {
        if (!name) return nullptr;
        for (auto& app : ws->apps)
            if (app->name() == QLatin1String(name)) return FakeWorkspace::handleTo(app); // a separate handle
        return nullptr;
    }
};

// Exactly one query of the running applications is made per switch-on, while frontmost and last
// frontmost are reread per app.
TEST_P(HideAppsSparingTest, HidesAllButTheAppThatIsFrontmostAndLastFrontmost) {
    const auto& c = GetParam();
    ws->frontmost = byName(c.frontmost);
    lastFrontMostApp() = byName(c.lastFrontMost);

    HideApps::setIsEnabled(true);

    std::vector<Call> expected;
    for (const char* app : c.hidden)
        expected.push_back(hide(app));
    EXPECT_EQ(ws->calls, expected);
    EXPECT_EQ(ws->runningApplicationsQueries, 1);
}

// Only the case where both values name editor spares it. A missing value or two different apps
// hides all three.
INSTANTIATE_TEST_SUITE_P(
    Table, HideAppsSparingTest,
    ::testing::Values(
        SparingCase{"NoLastFrontmostHidesFrontmostToo", "editor", nullptr, {"finder", "editor", "browser"}},
        SparingCase{"NoFrontmostHidesLastFrontmostToo", nullptr, "editor", {"finder", "editor", "browser"}},
        SparingCase{"FrontmostAndLastDifferBothHidden", "editor", "browser", {"finder", "editor", "browser"}},
        SparingCase{"SameAppSparedAlone", "editor", "editor", {"finder", "browser"}},
        SparingCase{"NeitherKnown", nullptr, nullptr, {"finder", "editor", "browser"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HideAppsTest, FrontmostIsReadAgainForEachApp) {
    // Hiding the frontmost app hands activation to the next one, which is
    // lastFrontMostApp: that one is now spared.
    ws->frontmost = finder;
    lastFrontMostApp() = editor;
    // Hiding finder moves frontmost to editor, which now equals lastFrontMostApp, so editor is
    // spared and browser is still hidden.
    finder->onHide = [this] { ws->frontmost = editor; };

    HideApps::toogleHideApps(true);
    EXPECT_EQ(ws->calls, (std::vector<Call>{hide("finder"), hide("browser")}));
}

TEST_F(HideAppsTest, LastFrontMostAppIsReadAgainForEachApp) {
    ws->frontmost = editor;
    lastFrontMostApp() = browser;
    // Hiding finder makes editor the last frontmost, matching frontmost, so editor is spared
    // mid-walk.
    finder->onHide = [this] { lastFrontMostApp() = editor; };

    HideApps::toogleHideApps(true);
    EXPECT_EQ(ws->calls, (std::vector<Call>{hide("finder"), hide("browser")}));
}

TEST_F(HideAppsTest, RefusedHideDoesNotStopTheWalk) {
    // Editor refuses, and browser is still asked afterwards.
    editor->hideResult = false;
    HideApps::toogleHideApps(true);
    EXPECT_EQ(ws->calls, (std::vector<Call>{hide("finder"), hide("editor"), hide("browser")}));
}

// Switching off unhides four apps: one hidden before the mode, the spared one, one that refused to
// hide, and one added after switching on. So the list is read again at switch-off.
TEST_F(HideAppsTest, SwitchingOffUnhidesEveryAppIncludingSparedAndEarlierHidden) {
    ws->frontmost = editor;
    lastFrontMostApp() = editor;
    finder->hidden = true; // hidden by the user before the mode went on
    browser->hideResult = false;

    HideApps::setIsEnabled(true);
    ws->calls.clear();
    const auto late = ws->addApp(QStringLiteral("late")); // started while the mode was on
    HideApps::setIsEnabled(false);

    EXPECT_EQ(ws->calls,
              (std::vector<Call>{unhide("finder"), unhide("editor"), unhide("browser"), unhide("late")}));
    EXPECT_FALSE(finder->hidden);
    EXPECT_FALSE(late->hidden);
    EXPECT_FALSE(HideApps::isEnabled());
}

TEST_F(HideAppsTest, RefusedUnhideDoesNotStopTheWalk) {
    finder->unhideResult = false;
    HideApps::toogleHideApps(false);
    EXPECT_EQ(ws->calls, (std::vector<Call>{unhide("finder"), unhide("editor"), unhide("browser")}));
}

TEST_F(HideAppsTest, NoRunningAppsDoesNothing) {
    // With no apps, neither direction makes any call.
    ws->apps.clear();
    HideApps::toogleHideApps(true);
    HideApps::toogleHideApps(false);
    EXPECT_TRUE(ws->calls.empty());
}

} // namespace

namespace {

// Hiding names the windows that it asked to iconify: those of the
// applications it hid, not of the one it spared nor of one that refused.
TEST_F(HideAppsTest, HidingNamesTheWindowsOfTheApplicationsItHid) {
    // Finder is spared, since it is frontmost and, through a separate handle, last frontmost.
    // Browser refuses, so only editor's 21 and 22 are returned, and switching off returns no ids.
    finder->windows = {11};
    editor->windows = {21, 22};
    browser->windows = {31};
    browser->hideResult = false;
    ws->frontmost = finder;
    lastFrontMostApp() = FakeWorkspace::handleTo(finder);
    EXPECT_EQ(HideApps::toogleHideApps(true), (std::vector<std::uint32_t>{21, 22}));
    EXPECT_TRUE(HideApps::toogleHideApps(false).empty());
}

} // namespace
