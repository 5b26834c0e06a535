/*
 * Tests FileUserDefaults, a JSON settings file keyed by name: persistence across a process restart
 * without an explicit flush, removals after a reload, and the shared boolean conversion in
 * UserDefaults::toBool.
 */
#include "platform/userdefaults/FileUserDefaults.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using platform::FileUserDefaults;

QString settingsPath(const QTemporaryDir& dir) {
    return dir.filePath("config/VorloMAX/VorloMAX.json");
}

// The writer half of the restart test: runs in a child process.
TEST(FileUserDefaultsChild, Write) {
    // Skipped unless the parent passes a settings path in VORLO_CHILD_SETTINGS; setBool and
    // setObject take the value before the key.
    const QString path = qEnvironmentVariable("VORLO_CHILD_SETTINGS");
    if (path.isEmpty()) GTEST_SKIP() << "only run as the child of SurvivesProcessRestart";
    FileUserDefaults defaults(path);
    defaults.setBool(true, "hideApps");
    defaults.setBool(false, "hideDesktop");
    defaults.setObject(QStringLiteral("text"), "other");
    // No flush and no event loop: what is pending is written as the store goes.
}

TEST(FileUserDefaultsTest, SurvivesProcessRestart) {
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORLO_CHILD_SETTINGS", settingsPath(dir));
    child.setProcessEnvironment(env);
    // Runs this same test binary filtered to the child test, so the writes come from a separate
    // process that ends without flushing.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=FileUserDefaultsChild.Write"});
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

    FileUserDefaults defaults(settingsPath(dir));
    EXPECT_TRUE(defaults.boolForKey("hideApps"));
    EXPECT_FALSE(defaults.boolForKey("hideDesktop"));
    // objectForKey tells a stored false apart from a missing key, which boolForKey alone cannot.
    EXPECT_TRUE(defaults.objectForKey("hideDesktop").isValid()) << "a stored false is not a missing value";
    EXPECT_EQ(defaults.objectForKey("other").toString(), "text");
    EXPECT_FALSE(defaults.objectForKey("missing").isValid());
}

TEST(FileUserDefaultsTest, RemovedKeyStaysRemovedAfterReload) {
    QTemporaryDir dir;
    {
        FileUserDefaults defaults(settingsPath(dir));
        defaults.setBool(true, "vorlo");
        ASSERT_TRUE(defaults.flush());
        // The removal follows the flush and is never flushed itself, so only the destructor can
        // carry it to the file.
        defaults.removeObjectForKey("vorlo");
    }
    EXPECT_FALSE(FileUserDefaults(settingsPath(dir)).objectForKey("vorlo").isValid());
}

TEST(UserDefaultsBoolConversion, OddTypes) {
    struct Case {
        QVariant value;
        bool expected;
    };
    const Case cases[] = {
        {QVariant(), false},
        {true, true},
        {false, false},
        {1, true},
        {0, false},
        {2.5, true},
        {0.0, false},
        {QString("YES"), true},
        {QString("true"), true},
        {QString("no"), false},
        {QString("7"), true},
        {QString("0"), false},
        {QString("maybe"), false},
        {QVariantList{true}, false},
    };
    // Any nonzero number and "YES", "true" or "7" read true; an invalid value, "no", "0", "maybe"
    // and a list read false.
    for (const Case& c : cases)
        EXPECT_EQ(platform::UserDefaults::toBool(c.value), c.expected) << c.value.toString().toStdString();
}

} // namespace
