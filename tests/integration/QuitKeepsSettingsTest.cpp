// "Quit" ends the program at once, past the normal exit path; an option that
// the user changed just before must still reach the settings file. The store
// puts a write off while another process holds its lock, so the test holds
// the lock over the change and the "Quit": released while the program quits,
// or held throughout.
#include "integration/OptionRows.h"
#include "integration/VorloApp.h"

#include <QElapsedTimer>
#include <QLockFile>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using app_test::AppHome;
using app_test::clickAt;
using app_test::VorloApp;
using test::waitFor;

const QPoint kDesktopSpot(60, 760);
constexpr int kMuteSpeaker = 3; // row of "Mute Speaker" in the option table

struct Case {
    const char* name;
    int releaseAfterMs; // -1: the lock is held until the program has ended
};

class QuitKeepsSettingsTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.connected());
        ASSERT_TRUE(home.dir.isValid());
        home.setDefaults(QJsonObject{{QStringLiteral("hideDesktop"), false},
                                     {QStringLiteral("disableNotification"), false},
                                     {QStringLiteral("hideApps"), false},
                                     {QStringLiteral("muteSpeaker"), false}});
    }

    test::XServer x;
    AppHome home;
};

TEST_P(QuitKeepsSettingsTest, AnOptionChangedJustBeforeQuitIsInTheFile) {
    const Case& c = GetParam();
    VorloApp app(home);
    const auto icon = app.waitForTrayIcon(x);
    ASSERT_TRUE(icon) << "no tray icon; stderr: " << app.errors().toStdString();
    std::optional<QRect> popover;
    ASSERT_TRUE(waitFor([&] { return (popover = app.popover(x)).has_value(); }))
        << "start-up opened no popover";
    // Start-up's own write ("vorlo" off) is out before the lock is taken.
    ASSERT_TRUE(waitFor([&] { return home.defaults().contains(QStringLiteral("vorlo")); }));

    // Another writer holds the lock: the change stays pending in the program.
    QLockFile lock(home.defaultsPath() + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    ASSERT_TRUE(lock.tryLock(0));

    const QPoint row = popover->topLeft() + app_test::optionRowCentre(kMuteSpeaker);
    const QRect rowArea(row - QPoint(150, 8), QSize(300, 16));
    const QImage before = app_test::grab(rowArea);
    ASSERT_TRUE(clickAt(row));
    ASSERT_TRUE(waitFor([&] { return app_test::grab(rowArea) != before; })) << "the option did not switch";
    EXPECT_EQ(home.defaults().value(QStringLiteral("muteSpeaker")), QJsonValue(false))
        << "written under another writer's lock";

    ASSERT_TRUE(clickAt(kDesktopSpot));
    ASSERT_TRUE(waitFor([&] { return !app.popover(x); }));
    ASSERT_TRUE(clickAt(icon->center(), 3));
    std::optional<QRect> menu;
    ASSERT_TRUE(waitFor([&] { return (menu = app.menu(x)).has_value(); }));
    ASSERT_TRUE(app_test::clickMenuRow(*menu, 1)); // "Quit"
    QElapsedTimer quitting;
    quitting.start();
    if (c.releaseAfterMs >= 0) {
        test::settle(c.releaseAfterMs);
        lock.unlock();
    }

    // Bounded: the wait for the lock is a few seconds at most.
    EXPECT_EQ(app.waitForExit(15000), 0) << app.errors().toStdString();
    EXPECT_LT(quitting.elapsed(), 10000);
    lock.unlock();
    const QJsonObject stored = home.defaults();
    EXPECT_EQ(stored.value(QStringLiteral("muteSpeaker")), QJsonValue(true)) << "the change was lost";
    // Nothing else was lost on the way.
    EXPECT_EQ(stored.value(QStringLiteral("vorlo")), QJsonValue(false));
    EXPECT_EQ(stored.value(QStringLiteral("hideApps")), QJsonValue(false));
}

INSTANTIATE_TEST_SUITE_P(Lock, QuitKeepsSettingsTest,
                         ::testing::Values(Case{"ReleasedWhileQuitting", 300}, Case{"HeldThroughout", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
