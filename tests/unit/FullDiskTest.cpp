// Writes on a full disk: a small tmpfs in a mount namespace of this process.
// Each file the program keeps must come through whole (the previous bytes,
// exactly), the failure must be logged once under the file's category, and
// what the user changed meanwhile must reach the file once there is room.
#include "platform/launchatlogin/XdgLaunchAtLogin.h"
#include "platform/store/JsonFileStore.h"
#include "support/LogCapture.h"
#include "support/PrivateMounts.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Entered before main(), while the process has one thread, so that every
// thread the tests start sees the same mounts.
const QString g_mountsProblem = test::enterPrivateMounts();

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// One kind of file the program writes: how it is changed by the user, and
// what it must hold after the changes once the disk has room again.
struct Writer {
    virtual ~Writer() = default;
    virtual void change(int n) = 0; // the user's n-th change, written at once
    virtual void checkFinal(const QString& path, int changes) = 0;
};

struct SettingsStore final : Writer {
    explicit SettingsStore(const QString& path) : store(path) {}
    void change(int n) override {
        store.set(QStringLiteral("change%1").arg(n), n);
        store.flush();
    }
    void checkFinal(const QString& path, int changes) override {
        QJsonObject expected{{"hideDesktop", false}, {"VorloFirstLaunchDone", true}};
        for (int n = 1; n <= changes; ++n)
            expected.insert(QStringLiteral("change%1").arg(n), n);
        EXPECT_EQ(QJsonDocument::fromJson(readFile(path)).object(), expected);
    }
    platform::JsonFileStore store;
};

struct AutostartEntry final : Writer {
    explicit AutostartEntry(const QString& path) : login(path, QStringLiteral("/usr/bin/vorlomax")) {}
    // The user switches "Start on login" on and off; the last is on.
    void change(int n) override { login.setEnabled(n % 2 == 1); }
    void checkFinal(const QString& path, int) override {
        EXPECT_TRUE(login.isEnabled());
        EXPECT_TRUE(readFile(path).contains("\nExec=\"/usr/bin/vorlomax\"\n"))
            << readFile(path).toStdString();
    }
    platform::XdgLaunchAtLogin login;
};

struct FullDiskCase {
    const char* name;
    const char* file;     // below the small disk
    const char* category; // where the failure is logged
    QByteArray before;    // the file as the disk filled up
    std::function<std::unique_ptr<Writer>(const QString& path)> make;
    const char* logged; // the start of the one line
};

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, KeepsThePreviousFileWholeLogsOnceAndWritesTheChangesOnceThereIsRoom) {
    if (!g_mountsProblem.isEmpty())
        GTEST_SKIP() << "no mount namespace for the small disk: " << g_mountsProblem.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::SmallDisk disk(dir.filePath(QStringLiteral("disk")), 64 * 1024);
    ASSERT_TRUE(disk.mounted()) << disk.problem().toStdString();
    const FullDiskCase& c = GetParam();
    const QString path = dir.filePath(QStringLiteral("disk/")) + QLatin1String(c.file);
    ASSERT_TRUE(writeFile(path, c.before));
    std::unique_ptr<Writer> writer = c.make(path);

    ASSERT_TRUE(disk.fill());
    test::LogCapture log(c.category);
    writer->change(1);
    EXPECT_EQ(readFile(path), c.before) << "the previous file was not kept whole";
    ASSERT_EQ(log.lines.size(), 1) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(log.lines[0].startsWith(QLatin1String(c.logged))) << log.lines[0].toStdString();
    EXPECT_TRUE(log.lines[0].contains(path)) << log.lines[0].toStdString();
    QStringList left = QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(QStringLiteral(".filler"));
    left.removeAll(QFileInfo(path).fileName() + QStringLiteral(".lock"));
    EXPECT_EQ(left, QStringList{QFileInfo(path).fileName()}) << "a temporary file was left";

    disk.makeRoom();
    writer->change(2);
    writer->change(3);
    writer->checkFinal(path, 3);
}

const QByteArray kSettings = "{\n    \"VorloFirstLaunchDone\": true,\n    \"hideDesktop\": false\n}\n";
const QByteArray kEntry = "[Desktop Entry]\nType=Application\nName=VorloMAX\nExec=\"/usr/bin/vorlomax\"\n"
                          "Terminal=false\nHidden=true\n";

INSTANTIATE_TEST_SUITE_P(
    Files, FullDisk,
    ::testing::Values(FullDiskCase{"Settings", "VorloMAX.json", "vorlo.settings", kSettings,
                                   [](const QString& p) { return std::make_unique<SettingsStore>(p); },
                                   "Cannot write"},
                      FullDiskCase{"AutostartEntry", "autostart/vorlomax.desktop", "vorlo.login", kEntry,
                                   [](const QString& p) { return std::make_unique<AutostartEntry>(p); },
                                   "could not write the autostart entry"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
