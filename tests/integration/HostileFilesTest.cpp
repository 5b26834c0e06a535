// The real program meeting what a user's machine holds: a full disk under its
// settings, a FIFO or a link to /dev/zero where its wallpaper copy should be,
// no session bus. Each case checks the file it must not lose, the log line,
// and that the program still answers its tray icon and ends on SIGTERM.
#include "integration/VorloApp.h"
#include "platform/singleinstance/SingleInstance.h"
#include "support/SessionTools.h"
#include "support/Wait.h"
#include "support/X11Clients.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using app_test::VorloApp;
using test::waitFor;

// Nothing of the program's or of the tray's is there.
const QPoint kNowhere(60, 760);

// What a user has after some starts: the first launch done, a shortcut of
// their own, only the cover taking part in the mode.
QJsonObject usersSettings() {
    return QJsonObject{{"VorloFirstLaunchDone", true},
                       {"GlobalShortcut_vorloMuteShortcut", "{\"carbonModifiers\":4352,\"carbonKeyCode\":0}"},
                       {"hideDesktop", true},
                       {"disableNotification", false},
                       {"hideApps", false},
                       {"muteSpeaker", false},
                       {"changeWallpaper", true},
                       {"wallpaperFile", true}};
}

// The file while the mode is on: the flag, and the record of what switching
// on changed (with these options only the cover, which needs no undoing).
QJsonObject usersSettingsWithModeOn() {
    QJsonObject settings = usersSettings();
    settings.insert("vorlo", true);
    settings.insert(QStringLiteral("vorloRecord") + qEnvironmentVariable("DISPLAY"),
                    QJsonObject{{"options", QJsonArray{"hideDesktop"}},
                                {"speakers", QJsonArray{}},
                                {"windows", QJsonArray{}}});
    return settings;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class HostileFilesTest;

struct HostileCase {
    const char* name;
    // Readies the home (and the start) before the program runs; an empty
    // answer, or the reason the case cannot run here.
    std::function<QString(HostileFilesTest&)> prepare;
    // What the case does with the running program, and what it checks.
    std::function<void(HostileFilesTest&, VorloApp&)> act;
};

class HostileFilesTest : public ::testing::TestWithParam<HostileCase> {
public:
    void SetUp() override {
        ASSERT_TRUE(x.connected());
        ASSERT_TRUE(home.dir.isValid());
        home.setDefaults(usersSettings());
        settingsBefore = readFile(home.defaultsPath());
    }
    void TearDown() override {
        apps.clear();
        if (!savedApp) return;
        if (savedApp->isNull())
            qunsetenv("VORLO_APP");
        else
            qputenv("VORLO_APP", *savedApp);
    }

    VorloApp& start() {
        VorloApp& app = *apps.emplace_back(std::make_unique<VorloApp>(home, env));
        icon = app.waitForTrayIcon(x);
        EXPECT_TRUE(icon) << "no tray icon; stderr: " << app.errors().toStdString();
        EXPECT_TRUE(waitFor([&] { return app.popover(x).has_value(); })) << "start-up opened no popover";
        return app;
    }

    // The next starts run `path` in place of the build's program.
    void useProgram(const QString& path) {
        if (!savedApp) savedApp = qgetenv("VORLO_APP");
        qputenv("VORLO_APP", path.toUtf8());
    }

    // Starts the program through `script`, which finds its path in $program.
    void startThrough(const QString& name, const QByteArray& script) {
        const QString path = home.dir.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprogram='" + app_test::programPath().toUtf8() + "'\n" + script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        useProgram(path);
    }

    void closePopover(VorloApp& app) {
        if (!app.popover(x)) return;
        ASSERT_TRUE(app_test::clickAt(kNowhere));
        ASSERT_TRUE(waitFor([&] { return !app.popover(x); })) << "an outside click left the popover open";
    }

    // The popover closed, then opened again by a click on the icon.
    void answersItsIcon(VorloApp& app) {
        closePopover(app);
        ASSERT_TRUE(app.clickIcon(x));
        EXPECT_TRUE(waitFor([&] { return app.popover(x).has_value(); })) << "the icon opened no popover";
        ASSERT_TRUE(app_test::clickAt(kNowhere));
        EXPECT_TRUE(waitFor([&] { return !app.popover(x); }));
    }

    // Ctrl-click on the icon: the mode on or off, as a user switches it.
    bool switchMode(VorloApp& app, bool on) {
        closePopover(app);
        return app.clickIcon(x, 1, QStringLiteral("ctrl")) &&
               waitFor([&] { return app.shownClients(x).size() == (on ? 1u : 0u); });
    }

    void openAndClosePreferences(VorloApp& app) {
        closePopover(app);
        ASSERT_TRUE(app.clickIcon(x, 3));
        std::optional<QRect> menu;
        ASSERT_TRUE(waitFor([&] { return (menu = app.menu(x)).has_value(); }));
        ASSERT_TRUE(app_test::clickMenuRow(*menu, 0));
        std::vector<xcb_window_t> windows;
        ASSERT_TRUE(waitFor([&] { return (windows = app.shownClients(x)).size() == 1; }));
        // The window manager's close, as the title bar's button does it.
        ASSERT_TRUE(test::run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"),
                                                         QStringLiteral("0x%1").arg(windows[0], 0, 16)})
                        .ok());
        EXPECT_TRUE(waitFor([&] { return app.shownClients(x).empty(); })) << "the preferences did not close";
    }

    // A file of the program's as the program sees it (its own mounts).
    QString seenBy(VorloApp& app, const QString& path) {
        return QStringLiteral("/proc/%1/root%2").arg(app.pid()).arg(path);
    }

    test::XServer x;
    app_test::AppHome home;
    QStringList env;
    QByteArray settingsBefore;
    std::optional<QByteArray> savedApp; // VORLO_APP before startThrough()
    std::vector<std::unique_ptr<VorloApp>> apps;
    std::optional<QRect> icon;
};

TEST_P(HostileFilesTest, NothingIsLostAndTheProgramStillAnswers) {
    const QString reason = GetParam().prepare(*this);
    if (!reason.isEmpty()) GTEST_SKIP() << reason.toStdString();
    VorloApp& app = start();
    ASSERT_TRUE(app.running()) << app.errors().toStdString();
    GetParam().act(*this, app);
    if (HasFatalFailure()) return;
    answersItsIcon(app);

    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(), 0) << "it did not end on SIGTERM";
}

// The wallpaper copy replaced by something that is not a file: the preview
// stays empty and says why, the preferences close at once, and the cover
// shows its plain fill.
void wallpaperCopyIsNotAFile(HostileFilesTest& t, VorloApp& app) {
    t.openAndClosePreferences(app);
    EXPECT_TRUE(waitFor([&] { return app.errors().contains("not a regular file"); }))
        << app.errors().toStdString();
    EXPECT_TRUE(app.errors().contains("vorlo.wallpaper: no preview of")) << app.errors().toStdString();
    ASSERT_TRUE(t.switchMode(app, true));
    EXPECT_TRUE(app.waitForOutput("Cannot read the wallpaper")) << app.output().toStdString();
    ASSERT_TRUE(t.switchMode(app, false));
}

QString copyIs(HostileFilesTest& t, const std::function<bool(const QString&)>& make) {
    const QString copy = t.home.dir.filePath(QStringLiteral("home/Documents/wallpaper.png"));
    return make(copy) ? QString() : QStringLiteral("cannot make %1").arg(copy);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileFilesTest,
    ::testing::Values(
        HostileCase{
            "FullDiskUnderTheSettings",
            [](HostileFilesTest& t) -> QString {
                // Root needs a mount namespace only; anyone else one inside a
                // user namespace of their own.
                const QString unshare =
                    ::geteuid() == 0 ? QStringLiteral("unshare -m") : QStringLiteral("unshare -rm");
                if (!test::run(QStringLiteral("sh"),
                               {QStringLiteral("-c"), unshare + QStringLiteral(" true")})
                         .ok())
                    return QStringLiteral("no mount namespace here (%1)").arg(unshare);
                const QString folder = QFileInfo(t.home.defaultsPath()).absolutePath();
                const QString stash = t.home.dir.filePath(QStringLiteral("stash"));
                if (!QDir().mkpath(stash) ||
                    !QFile::copy(t.home.defaultsPath(), stash + QStringLiteral("/VorloMAX.json")))
                    return QStringLiteral("cannot stash the settings");
                // The settings folder becomes a 64 KiB tmpfs holding the
                // user's file, filled up before the program starts.
                t.startThrough(QStringLiteral("full-disk"),
                               "exec " + unshare.toUtf8() +
                                   " -- /bin/sh -ec '\n"
                                   "mount -t tmpfs -o size=64k tmpfs \"$1\"\n"
                                   "cp -a \"$2\"/. \"$1\"/\n"
                                   "dd if=/dev/zero of=\"$1/.filler\" bs=4096 2>/dev/null || true\n"
                                   "exec \"$3\"' sh '" +
                                   folder.toUtf8() + "' '" + stash.toUtf8() + "' \"$program\"\n");
                return {};
            },
            [](HostileFilesTest& t, VorloApp& app) {
                const QString file = t.seenBy(app, t.home.defaultsPath());
                EXPECT_TRUE(waitFor([&] { return app.errors().contains("vorlo.settings: Cannot write"); }))
                    << app.errors().toStdString();
                EXPECT_EQ(app.errors().count("Cannot write"), 1) << app.errors().toStdString();
                EXPECT_EQ(readFile(file), t.settingsBefore) << "the settings file changed on the full disk";
                t.answersItsIcon(app);
                EXPECT_EQ(readFile(file), t.settingsBefore);

                // Room again: the next change writes everything this run holds.
                ASSERT_TRUE(QFile::remove(t.seenBy(app, QFileInfo(t.home.defaultsPath()).absolutePath() +
                                                            QStringLiteral("/.filler"))));
                ASSERT_TRUE(t.switchMode(app, true));
                const QJsonObject expected = usersSettingsWithModeOn();
                EXPECT_TRUE(waitFor([&] {
                    return QJsonDocument::fromJson(readFile(file)).object() == expected;
                })) << readFile(file).toStdString();
                ASSERT_TRUE(t.switchMode(app, false));
            }},
        HostileCase{"SettingsDamagedWhileItRuns", [](HostileFilesTest&) { return QString(); },
                    [](HostileFilesTest& t, VorloApp& app) {
                        // The start's own write first, then another program cuts the file off.
                        ASSERT_TRUE(waitFor([&] { return t.home.defaults().contains("vorlo"); }));
                        const QByteArray damage = "{\"VorloFirstLaunchDone\": tr";
                        {
                            QFile file(t.home.defaultsPath());
                            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                            file.write(damage);
                        }
                        ASSERT_TRUE(t.switchMode(app, true));
                        const QJsonObject expected = usersSettingsWithModeOn();
                        EXPECT_TRUE(waitFor([&] { return t.home.defaults() == expected; }))
                            << readFile(t.home.defaultsPath()).toStdString();
                        const QDir folder = QFileInfo(t.home.defaultsPath()).dir();
                        const QStringList aside =
                            folder.entryList({QStringLiteral("VorloMAX.json.corrupt-*")});
                        ASSERT_EQ(aside.size(), 1) << aside.join(' ').toStdString();
                        EXPECT_EQ(readFile(folder.filePath(aside[0])), damage);
                        EXPECT_TRUE(waitFor([&] {
                            return app.errors().contains("vorlo.settings: Cannot read");
                        })) << app.errors().toStdString();
                        ASSERT_TRUE(t.switchMode(app, false));
                    }},
        HostileCase{
            "PercentInTheProgramsPath",
            [](HostileFilesTest& t) -> QString {
                // A first start, which switches start at login on.
                QJsonObject settings = usersSettings();
                settings.remove("VorloFirstLaunchDone");
                t.home.setDefaults(settings);
                const QString folder = t.home.dir.filePath(QStringLiteral("bin 100%"));
                const QString program = folder + QStringLiteral("/vorlomax");
                if (!QDir().mkpath(folder) || !QFile::copy(app_test::programPath(), program))
                    return QStringLiteral("cannot copy the program to %1").arg(program);
                QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                t.useProgram(program);
                return {};
            },
            [](HostileFilesTest& t, VorloApp&) {
                const QString entry = t.home.configDir() + QStringLiteral("/autostart/vorlomax.desktop");
                ASSERT_TRUE(waitFor([&] { return QFile::exists(entry); })) << "no autostart entry";
                const QString program = t.home.dir.filePath(QStringLiteral("bin 100%/vorlomax"));
                EXPECT_TRUE(readFile(entry).contains("\nExec=\"" + program.toUtf8() + "\"\n"))
                    << readFile(entry).toStdString();
                // The session's autostart (systemd's generator) finds the program.
                const QString generator =
                    QStringLiteral("/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator");
                if (!QFileInfo(generator).isExecutable()) return;
                const QString units = t.home.dir.filePath(QStringLiteral("units"));
                QDir().mkpath(units);
                const auto made =
                    test::run(QStringLiteral("env"),
                              {QStringLiteral("XDG_CONFIG_HOME=") + t.home.configDir(),
                               QStringLiteral("XDG_CONFIG_DIRS=") + units, generator, units, units, units});
                EXPECT_EQ(QDir(units).entryList({QStringLiteral("*vorlomax*.service")}).size(), 1)
                    << made.errors.toStdString();
            }},
        HostileCase{"WallpaperOverQtsDefaultDecodeLimit",
                    [](HostileFilesTest& t) -> QString {
                        // 6000 x 6000 decodes to 144 MiB: over Qt's default of 128.
                        QImage big(6000, 6000, QImage::Format_RGB32);
                        big.fill(QColor(0x20, 0x90, 0x40));
                        return big.save(t.home.dir.filePath(QStringLiteral("home/Documents/wallpaper.png")),
                                        "png", 90)
                                   ? QString()
                                   : QStringLiteral("cannot write the big wallpaper");
                    },
                    [](HostileFilesTest& t, VorloApp& app) {
                        ASSERT_TRUE(t.switchMode(app, true));
                        EXPECT_TRUE(waitFor([&] {
                            return app_test::grab(QRect(kNowhere, QSize(1, 1))).pixelColor(0, 0) ==
                                   QColor(0x20, 0x90, 0x40);
                        })) << "the cover does not show the wallpaper; stdout: "
                            << app.output().toStdString();
                        EXPECT_FALSE(app.output().contains("Cannot read the wallpaper"));
                        ASSERT_TRUE(t.switchMode(app, false));
                    }},
        HostileCase{"FifoAsTheWallpaperCopy",
                    [](HostileFilesTest& t) {
                        return copyIs(t, [](const QString& p) {
                            return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0;
                        });
                    },
                    wallpaperCopyIsNotAFile},
        HostileCase{"LinkToDevZeroAsTheWallpaperCopy",
                    [](HostileFilesTest& t) {
                        return copyIs(
                            t, [](const QString& p) { return QFile::link(QStringLiteral("/dev/zero"), p); });
                    },
                    wallpaperCopyIsNotAFile},
        HostileCase{"TwoStartsWithoutASessionBus",
                    [](HostileFilesTest& t) -> QString {
                        const QString runtime = t.home.dir.filePath(QStringLiteral("runtime"));
                        QDir().mkpath(runtime);
                        QFile::setPermissions(runtime,
                                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                        t.env = {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") +
                                     t.home.dir.filePath(QStringLiteral("no-bus")),
                                 QStringLiteral("XDG_RUNTIME_DIR=") + runtime};
                        return {};
                    },
                    [](HostileFilesTest& t, VorloApp& app) {
                        VorloApp twin(t.home, t.env);
                        EXPECT_EQ(twin.waitForExit(), 0);
                        EXPECT_TRUE(twin.errors().contains("already runs")) << twin.errors().toStdString();
                        EXPECT_TRUE(app.running());
                        EXPECT_TRUE(app.trayIcon(t.x)) << "the first icon went away";
                        EXPECT_TRUE(QFileInfo::exists(
                            t.home.dir.filePath(QStringLiteral("runtime/")) +
                            platform::SingleInstance::busName(qEnvironmentVariable("DISPLAY")) +
                            QStringLiteral(".lock")))
                            << "no lock in XDG_RUNTIME_DIR";
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
