// The Linux backends as the application starts and ends them, each case in a
// child process of its own (this program run again with VORLO_CHILD set), so
// the platform Qt runs on and the end of the process can be chosen.
#include "Core/CoreVorlo.h"
#include "Core/HideApps.h"
#include "Core/MuteMic.h"
#include "Core/MuteSpeaker.h"
#include "Core/SharedInstance.h"
#include "Core/UserSettings.h"
#include "platform/LinuxBackends.h"
#include "platform/tray/TrayIcon.h"
#include "platform/userdefaults/UserDefaults.h"
#include "platform/windows/QuietWindows.h"
#include "platform/windowserver/QuietWindowServer.h"
#include "platform/workspace/QuietWorkspace.h"
#include "platform/x11/DisplayLoss.h"
#include "support/SessionTools.h"
#include "support/TestChild.h"
#include "support/X11Clients.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using test::ChildRun;
using test::isChild;
using test::runChild;
using test::serverMute;

// The end of a run as main() has it.
void endOfRun() {
    SharedInstances::resetAll();
    lastFrontMostApp().reset();
    platform::uninstallLinuxBackends();
}

void setAll(bool muted) {
    const QString value = muted ? QStringLiteral("1") : QStringLiteral("0");
    test::pactl({QStringLiteral("set-sink-mute"), test::kSessionSpeaker, value});
    for (const QString& mic : test::kSessionMics)
        test::pactl({QStringLiteral("set-source-mute"), mic, value});
}

// --- the children ----------------------------------------------------------

TEST(Child, OffX11InstallsQuietBackendsAndStillMutesAudio) {
    if (!isChild("off-x11")) GTEST_SKIP() << "runs as a child of OffX11";
    platform::installLinuxBackends();
    EXPECT_FALSE(platform::x11Connection())
        << "connected to X while Qt runs on " << qPrintable(QGuiApplication::platformName());
    EXPECT_TRUE(dynamic_cast<platform::QuietWorkspace*>(&platform::workspace()));
    EXPECT_TRUE(dynamic_cast<platform::QuietWindowServer*>(&platform::windowServer()));
    EXPECT_TRUE(dynamic_cast<platform::QuietWindows*>(&platform::windows()));
    EXPECT_FALSE(platform::windows().canCoverDesktop());
    for (int i = 0; i < 2; ++i) { // the parent counts the line: said once, at the start
        EXPECT_TRUE(platform::workspace().runningApplications().empty());
        EXPECT_FALSE(platform::workspace().frontmostApplication());
        EXPECT_FALSE(platform::windowServer().onScreenWindowList().isValid());
        QWidget window;
        platform::WindowBehaviour behaviour;
        behaviour.onAllDesktops = true;
        platform::windows().apply(window, behaviour);
    }
    HideApps::setIsEnabled(true); // nothing to hide, nothing breaks
    MuteSpeaker::setIsEnabled(true);
    MuteMic::setIsEnabled(true);
    endOfRun();
}

// What only a chosen HEIC picture or GNOME's Do Not Disturb needs is not
// loaded at start-up.
TEST(Child, StartsWithoutTheHeifDecoderOrGio) {
    if (!isChild("start-up")) GTEST_SKIP() << "runs as a child of StartUpLoadsOnlyWhatItUses";
    platform::installLinuxBackends();
    UserSettings::shared();
    QCoreApplication::processEvents();
    EXPECT_FALSE(test::mapped("libheif.so"));
    EXPECT_FALSE(test::mapped("libgio-2.0.so"));
    endOfRun();
}

TEST(Child, ExitsWithTheModeOn) {
    if (!isChild("exit-mode-on")) GTEST_SKIP() << "runs as a child of ExitWithTheModeOn";
    platform::installLinuxBackends();
    // As at every launch: the mode starts off, whatever the last run left.
    platform::userDefaults().setBool(false, QStringLiteral("vorlo"));
    UserSettings::shared().modifyOptions([](QList<OptionItem>& options) {
        for (OptionItem& o : options)
            o.isOn = o.id != QLatin1String("changeWallpaper");
    });
    CoreVorlo().toogle();
    CoreVorlo().execute();
    ASSERT_TRUE(UserSettings::shared().vorloIsOn());
    QCoreApplication::processEvents();
    endOfRun(); // the cover, the button and the settings go while Qt runs
}

// Qt calls exit() from inside the event loop when its X connection breaks;
// here the exit comes from a timer, with the backends installed and the
// mode's windows shown. Nothing may be destroyed under Qt on the way out.
TEST(Child, ExitsFromInsideTheEventLoop) {
    if (!isChild("exit-in-loop")) GTEST_SKIP() << "runs as a child of ExitFromInsideTheEventLoop";
    platform::installLinuxBackends();
    platform::userDefaults().setBool(false, QStringLiteral("vorlo"));
    platform::trayIcon().show();
    CoreVorlo().toogle();
    CoreVorlo().execute();
    ASSERT_TRUE(UserSettings::shared().vorloIsOn());
    QTimer::singleShot(200, [] { std::exit(3); });
    QCoreApplication::exec();
}

// Only Qt's own connection to the X server: the watch hears of the loss
// from Qt, before Qt ends the process.
TEST(Child, HearsOfTheLostDisplayFromQt) {
    if (!isChild("display-lost")) GTEST_SKIP() << "runs as a child of TheLostDisplayIsHeardOfBeforeQtExits";
    const platform::DisplayLossWatch watch([] {
        std::puts("display lost");
        std::fflush(stdout);
        std::_Exit(7);
    });
    std::puts("ready");
    std::fflush(stdout);
    QCoreApplication::exec();
}

// --- the parents -----------------------------------------------------------

class AppLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::isAnyChild()) GTEST_SKIP();
        setAll(false);
    }
    void TearDown() override { setAll(false); }
};

TEST_F(AppLifetimeTest, OffX11) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> env;
    };
    const Case cases[] = {
        {"offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}},
        // A Wayland session whose XWayland answers on DISPLAY: Qt picks the
        // first platform that works, never xcb.
        {"wayland-like",
         {{"WAYLAND_DISPLAY", "wayland-vorlo-none"},
          {"XDG_SESSION_TYPE", "wayland"},
          {"QT_QPA_PLATFORM", "wayland;offscreen"}}},
        // Qt on XWayland: the X server answers, yet holds only the X clients.
        {"xwayland", {{"WAYLAND_DISPLAY", "wayland-vorlo-none"}, {"QT_QPA_PLATFORM", "xcb"}}},
        {"xwayland by session type", {{"XDG_SESSION_TYPE", "wayland"}, {"QT_QPA_PLATFORM", "xcb"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setAll(false);
        QProcessEnvironment env;
        for (const auto& [key, value] : c.env)
            env.insert(QString::fromLatin1(key), QString::fromLatin1(value));
        const ChildRun run = runChild("off-x11", env);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString() << run.errors.toStdString();
        EXPECT_EQ(run.errors.count(QStringLiteral("Not on X11")), 1) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QStringLiteral("the desktop is not covered")))
            << run.errors.toStdString();
        EXPECT_EQ(serverMute(test::kSessionSpeaker, true), true);
        for (const QString& mic : test::kSessionMics)
            EXPECT_EQ(serverMute(mic, false), true) << mic.toStdString();
    }
}

TEST_F(AppLifetimeTest, StartUpLoadsOnlyWhatItUses) {
    const ChildRun run = runChild("start-up");
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString() << run.errors.toStdString();
}

// Under AddressSanitizer (-DVORLO_SANITIZE=ON) a use after free at exit makes
// the child fail; in any build Qt's own complaints about objects that outlive
// the application show on its standard error.
TEST_F(AppLifetimeTest, ExitWithTheModeOn) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=0:exitcode=23"));
    const ChildRun run = runChild("exit-mode-on", env);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString() << run.errors.toStdString();
    for (const char* complaint : {"AddressSanitizer", "runtime error", "QApplication", "QSocketNotifier",
                                  "Timers cannot", "Must construct"})
        EXPECT_FALSE(run.errors.contains(QString::fromLatin1(complaint))) << complaint << "\n"
                                                                          << run.errors.toStdString();
}

TEST_F(AppLifetimeTest, ExitFromInsideTheEventLoop) {
    const ChildRun run = runChild("exit-in-loop", {});
    EXPECT_EQ(run.exitCode, 3) << run.output.toStdString() << run.errors.toStdString();
}

// An X server of the test's own, ended under the child: the shared session's
// is not the test's to end.
TEST_F(AppLifetimeTest, TheLostDisplayIsHeardOfBeforeQtExits) {
    test::Client xvfb;
    xvfb.process->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                 QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(xvfb.process->waitForReadyRead(15000)) << "Xvfb chose no display";
    const QString display = QStringLiteral(":") + QString::fromLatin1(xvfb.process->readLine().trimmed());

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORLO_CHILD"), QStringLiteral("display-lost"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=Child.*")});
    QByteArray output;
    ASSERT_TRUE(test::waitFor(
        [&] {
            output += child.readAllStandardOutput();
            return output.contains("ready\n") || child.state() == QProcess::NotRunning;
        },
        15000));
    ASSERT_TRUE(output.contains("ready\n")) << child.readAllStandardError().toStdString();

    ::kill(pid_t(xvfb.pid()), SIGTERM);
    EXPECT_TRUE(child.waitForFinished(15000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 7) << child.readAllStandardError().toStdString();
    EXPECT_TRUE((output + child.readAllStandardOutput()).contains("display lost"));
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(3000);
    }
}

} // namespace
