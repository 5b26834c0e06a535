#include "platform/userdefaults/FileUserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using platform::FileUserDefaults;

// Collects warnings while alive, so a test can see what was logged.
class WarningCapture {
public:
    WarningCapture() {
        previous = qInstallMessageHandler(&WarningCapture::handler);
        current() = this;
    }
    ~WarningCapture() {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    QStringList lines;

private:
    static WarningCapture*& current() {
        static WarningCapture* instance = nullptr;
        return instance;
    }
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (current() && type == QtWarningMsg) current()->lines << message;
    }
    QtMessageHandler previous = nullptr;
};

QString settingsPath(const QTemporaryDir& dir) {
    return dir.filePath("config/VorloMAX/VorloMAX.json");
}

// The writer half of the restart test: runs in a child process.
TEST(FileUserDefaultsChild, Write) {
    const QString path = qEnvironmentVariable("VORLO_CHILD_SETTINGS");
    if (path.isEmpty()) GTEST_SKIP() << "only run as the child of SurvivesProcessRestart";
    FileUserDefaults defaults(path);
    defaults.setBool(true, "hideApps");
    defaults.setBool(false, "hideDesktop");
    defaults.setObject(QStringLiteral("text"), "other");
}

TEST(FileUserDefaultsTest, SurvivesProcessRestart) {
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORLO_CHILD_SETTINGS", settingsPath(dir));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=FileUserDefaultsChild.Write"});
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

    FileUserDefaults defaults(settingsPath(dir));
    EXPECT_TRUE(defaults.boolForKey("hideApps"));
    EXPECT_FALSE(defaults.boolForKey("hideDesktop"));
    EXPECT_TRUE(defaults.objectForKey("hideDesktop").isValid()) << "a stored false is not a missing value";
    EXPECT_EQ(defaults.objectForKey("other").toString(), "text");
    EXPECT_FALSE(defaults.objectForKey("missing").isValid());
}

TEST(FileUserDefaultsTest, RemovedKeyStaysRemovedAfterReload) {
    QTemporaryDir dir;
    {
        FileUserDefaults defaults(settingsPath(dir));
        defaults.setBool(true, "vorlo");
        defaults.removeObjectForKey("vorlo");
    }
    EXPECT_FALSE(FileUserDefaults(settingsPath(dir)).objectForKey("vorlo").isValid());
}

TEST(FileUserDefaultsTest, CorruptFileReadsEmptyIsLoggedOnceAndIsReplacedButKept) {
    const QByteArray contents[] = {
        "{\"hideApps\": tr",    // cut off mid-write
        "\x00\xff\xfe garbage", // not text
        "[true, false]",        // valid JSON of the wrong shape
        "",                     // empty
    };
    for (const QByteArray& content : contents) {
        SCOPED_TRACE(content.toStdString());
        QTemporaryDir dir;
        const QString path = settingsPath(dir);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        WarningCapture warnings;
        FileUserDefaults defaults(path);
        EXPECT_FALSE(defaults.objectForKey("hideApps").isValid());
        EXPECT_FALSE(defaults.boolForKey("hideApps"));
        defaults.boolForKey("hideDesktop");
        EXPECT_EQ(warnings.lines.size(), 1) << warnings.lines.join('\n').toStdString();

        defaults.setBool(true, "muteSpeaker");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonDocument rewritten = QJsonDocument::fromJson(file.readAll());
        file.close();
        EXPECT_TRUE(rewritten.isObject());
        EXPECT_EQ(rewritten.object().value("muteSpeaker").toBool(), true);

        // What was there is kept for the user, once, not overwritten by later writes.
        QFile aside(path + ".corrupt");
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), content);
        aside.close();
        defaults.setBool(false, "muteSpeaker");
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), content);
        EXPECT_EQ(warnings.lines.size(), 1) << warnings.lines.join('\n').toStdString();
    }
}

TEST(FileUserDefaultsTest, UnwritableLocationDoesNotStopTheProgram) {
    QTemporaryDir dir;
    // A directory where the file should be: every write fails.
    const QString path = dir.filePath("blocked.json");
    QDir().mkpath(path);
    WarningCapture warnings;
    FileUserDefaults defaults(path);
    defaults.setBool(true, "a");
    defaults.setBool(true, "b");
    EXPECT_TRUE(defaults.boolForKey("a")) << "the value is kept in memory for this run";
    EXPECT_GE(warnings.lines.size(), 1);
    EXPECT_LE(warnings.lines.size(), 2) << "one line for the read, one for the failing writes";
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
    for (const Case& c : cases)
        EXPECT_EQ(platform::UserDefaults::toBool(c.value), c.expected) << c.value.toString().toStdString();
}

} // namespace
