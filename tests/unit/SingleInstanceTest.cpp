/*
 * Tests the single-instance guard. busName turns a DISPLAY value into one bus name element per
 * display, and claimLock, used when there is no bus, takes a lock file per display inside a given
 * folder. The lock test runs this same test binary again as a child, with a gtest filter and an
 * environment variable naming a temporary folder. The child claims ":7", prints "held" and sleeps,
 * so the parent can check contention, the takeover after a crash, and that another display is
 * unaffected.
 */
#include "platform/singleinstance/SingleInstance.h"

#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Displays as DISPLAY gives them become valid bus name elements, one per display.
TEST(SingleInstanceTest, BusNameIsValidAndDiffersPerDisplay) {
    // From the cases: ":1.0" becomes "d_1_0", and in "é:2" both the non-ASCII character and the
    // colon become underscores.
    const struct {
        const char* display;
        const char* name;
    } cases[] = {
        {":0", "app.vorlomax.VorloMAX.d_0"},     {":1", "app.vorlomax.VorloMAX.d_1"},
        {":1.0", "app.vorlomax.VorloMAX.d_1_0"}, {"localhost:10.0", "app.vorlomax.VorloMAX.dlocalhost_10_0"},
        {"", "app.vorlomax.VorloMAX.d"},         {"é:2", "app.vorlomax.VorloMAX.d__2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SingleInstance::busName(QString::fromUtf8(c.display)),
                  QString::fromLatin1(c.name))
            << c.display;
}

} // namespace

namespace {

using platform::SingleInstance;

// Run as a child by the test below: holds the lock until it is killed.
TEST(SingleInstanceChild, HoldTheLock) {
    const QString folder = qEnvironmentVariable("VORLO_LOCK_FOLDER");
    // Skipped in a normal run; only the parent's environment variable turns it on.
    if (folder.isEmpty()) GTEST_SKIP() << "only run as a child of WithoutABusALockFileLetsOneRunPerDisplay";
    ASSERT_EQ(SingleInstance::claimLock(QStringLiteral(":7"), folder), SingleInstance::Result::First);
    // Flushed at once because stdout to a pipe is buffered, and the parent waits for this marker.
    std::printf("held\n");
    std::fflush(stdout);
    // Keeps the lock held until the parent kills it.
    QThread::sleep(60);
}

TEST(SingleInstanceLockTest, WithoutABusALockFileLetsOneRunPerDisplay) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());

    // Another start holds the display: this one ends; a start on another display runs.
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORLO_LOCK_FOLDER"), runtime.path());
    other.setProcessEnvironment(env);
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SingleInstanceChild.HoldTheLock")});
    // Waits up to 10 s for the child to report that it holds ":7".
    ASSERT_TRUE(test::waitFor([&] { return other.readAllStandardOutput().contains("held"); }, 10000));
    EXPECT_EQ(SingleInstance::claimLock(QStringLiteral(":7"), runtime.path()),
              SingleInstance::Result::AlreadyRunning);
    // Another display has its own lock file, so this claim succeeds while ":7" is held.
    EXPECT_EQ(SingleInstance::claimLock(QStringLiteral(":8"), runtime.path()), SingleInstance::Result::First);

    // The holder crashes: its lock is taken over, and now held here.
    ::kill(pid_t(other.processId()), SIGKILL);
    ASSERT_TRUE(other.waitForFinished(10000));
    EXPECT_EQ(SingleInstance::claimLock(QStringLiteral(":7"), runtime.path()), SingleInstance::Result::First);
    // The lock taken just above stays held by this process, so claiming the same display again is
    // refused.
    EXPECT_EQ(SingleInstance::claimLock(QStringLiteral(":7"), runtime.path()),
              SingleInstance::Result::AlreadyRunning);
    // The lock file is named after the display's bus name with ".lock" appended.
    EXPECT_TRUE(QFileInfo::exists(runtime.filePath(QStringLiteral("app.vorlomax.VorloMAX.d_7.lock"))));
}

// A folder that does not exist yields NoBus and exactly one warning in the platform log category.
TEST(SingleInstanceLockTest, AFolderWithoutRoomForTheLockGuardsNothingAndSaysSo) {
    QTemporaryDir runtime;
    test::WarningCapture warnings;
    EXPECT_EQ(SingleInstance::claimLock(QStringLiteral(":7"), runtime.filePath(QStringLiteral("missing"))),
              SingleInstance::Result::NoBus);
    ASSERT_EQ(warnings.count(), 1) << warnings.text().toStdString();
    EXPECT_EQ(warnings.lines[0].category, QStringLiteral("vorlo.platform"));
}

} // namespace
