// The X11 workspace and HideApps against real clients under openbox. What the
// test checks is read back from the X server over a connection of its own.
#include "Core/HideApps.h"
#include "platform/Service.h"
#include "platform/clock/QtClock.h"
#include "platform/workspace/X11Application.h"
#include "platform/workspace/X11ClientScan.h"
#include "platform/workspace/X11Workspace.h"
#include "support/SessionTools.h"
#include "support/X11Clients.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

using platform::RunningApplicationRef;

namespace {

using test::waitFor;
using test::XServer;

void xdotool(const QStringList& args) {
    ASSERT_EQ(test::run(QStringLiteral("xdotool"), args).exitCode, 0)
        << "xdotool " << args.join(' ').toStdString();
}

// A process that owns no window, for checks that only the right one is killed.
struct Bystander {
    test::Client client;
    Bystander() {
        client.process->start(QStringLiteral("sleep"), {QStringLiteral("60")});
        EXPECT_TRUE(client.process->waitForStarted(5000));
    }
    // A signal sent a moment ago would have ended it within this wait.
    bool survives() { return !client.process->waitForFinished(500); }
};

// --- fixture ---------------------------------------------------------------

class WorkspaceX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Service<platform::Clock>::install(std::make_unique<platform::QtClock>());
        ws = platform::Service<platform::Workspace>::install(
            std::make_unique<platform::X11Workspace>(platform::X11Connection::open()));
        lastFrontMostApp().reset();
    }
    void TearDown() override {
        lastFrontMostApp().reset();
        clients.clear();
        platform::Service<platform::Workspace>::uninstall();
    }

    // An Xt client without _NET_WM_PID (xlogo) or with it (xclock), known by
    // a WM_CLASS instance of its own.
    std::vector<xcb_window_t> startXt(const QString& program, const QString& instance) {
        auto windows = clients.startXt(program, instance);
        EXPECT_FALSE(windows.empty()) << clients.error.toStdString();
        return windows;
    }

    std::vector<xcb_window_t> startHelper(const QStringList& args, std::size_t windowCount) {
        auto windows = clients.startHelper(
            test::workspaceWindowPath(QCoreApplication::applicationDirPath() + QStringLiteral("/..")), args,
            windowCount);
        EXPECT_EQ(windows.size(), windowCount) << clients.error.toStdString();
        return windows;
    }

    RunningApplicationRef appWithWindow(xcb_window_t w) {
        for (auto& app : ws->runningApplications()) {
            const auto& windows = static_cast<platform::X11Application&>(*app).info().windows;
            if (std::find(windows.begin(), windows.end(), w) != windows.end()) return app;
        }
        return nullptr;
    }

    // Activates `w` until it stays active: a loaded xfwm4 can hand the focus
    // back to the window it had a moment later.
    void activate(xcb_window_t w) {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            xdotool({QStringLiteral("windowactivate"), QString::number(w)});
            if (!waitFor([&] { return x.active() == w; })) continue;
            test::settle(100);
            if (x.active() == w) return;
        }
        FAIL() << "window " << w << " does not stay active";
    }

    XServer x;
    platform::X11Workspace* ws = nullptr;
    test::X11Clients clients{x};
};

TEST_F(WorkspaceX11Test, GroupsWindowsIntoApplicationsWithProcessAndIdentifier) {
    const auto logo = startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-logo"));
    const auto helper = startHelper({QStringLiteral("--windows"), QStringLiteral("2"),
                                     QStringLiteral("--app-id"), QStringLiteral("org.example.Helper")},
                                    2);
    ASSERT_FALSE(logo.empty());
    ASSERT_EQ(helper.size(), 2u);

    // xlogo sets no _NET_WM_PID: its process comes from the X-Resource extension.
    ASSERT_TRUE(x.values(logo[0], "_NET_WM_PID").empty());
    const auto logoApp = appWithWindow(logo[0]);
    ASSERT_TRUE(logoApp);
    EXPECT_EQ(logoApp->processIdentifier(), clients.pid(0));
    EXPECT_EQ(logoApp->bundleIdentifier(), QStringLiteral("XLogo"));

    // Two windows of one process are one application, named by its desktop id.
    const auto helperApp = appWithWindow(helper[0]);
    ASSERT_TRUE(helperApp);
    EXPECT_TRUE(helperApp->isEqual(*appWithWindow(helper[1])));
    EXPECT_FALSE(helperApp->isEqual(*logoApp));
    EXPECT_EQ(helperApp->processIdentifier(), clients.pid(1));
    EXPECT_EQ(helperApp->bundleIdentifier(), QStringLiteral("org.example.Helper"));

    const auto matching = ws->runningApplications(QStringLiteral("org.example.Helper"));
    ASSERT_EQ(matching.size(), 1u);
    EXPECT_TRUE(matching[0]->isEqual(*helperApp));
}

TEST_F(WorkspaceX11Test, HideSparesFrontmostAndUnhideRestoresWithoutActivating) {
    const auto logo = startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-logo"));
    const auto clock = startXt(QStringLiteral("xclock"), QStringLiteral("vorlo-clock"));
    ASSERT_FALSE(logo.empty());
    ASSERT_FALSE(clock.empty());
    // Two normal windows, one marked not hideable, one desktop window.
    const auto helper = startHelper({QStringLiteral("--windows"), QStringLiteral("2"),
                                     QStringLiteral("--not-hideable"), QStringLiteral("--desktop")},
                                    4);
    ASSERT_EQ(helper.size(), 4u);
    std::vector<xcb_window_t> helperNormal, helperStays;
    for (auto w : helper)
        (x.title(w).rfind("normal", 0) == 0 ? helperNormal : helperStays).push_back(w);
    ASSERT_EQ(helperNormal.size(), 2u);
    const auto docks = x.byType("_NET_WM_WINDOW_TYPE_DOCK"); // the tray host
    ASSERT_FALSE(docks.empty());

    // The window manager may refuse to iconify desktop and dock windows by
    // itself; the workspace must not even ask.
    const auto helperApp = appWithWindow(helper[0]);
    ASSERT_TRUE(helperApp);
    EXPECT_EQ(static_cast<platform::X11Application&>(*helperApp).info().hideableWindows, helperNormal);
    const auto trayerApp = appWithWindow(docks[0]);
    ASSERT_TRUE(trayerApp);
    EXPECT_TRUE(static_cast<platform::X11Application&>(*trayerApp).info().hideableWindows.empty());
    EXPECT_FALSE(trayerApp->hide()) << "an app with nothing to hide refuses";

    // The user had minimised xclock before the mode went on. (xclock takes
    // no input focus, so it never becomes active.)
    xdotool({QStringLiteral("windowminimize"), QString::number(clock[0])});
    ASSERT_TRUE(waitFor([&] { return x.iconicUnlessRefused(clock[0]); }));

    activate(helperNormal[0]);
    activate(logo[0]);
    lastFrontMostApp() = ws->frontmostApplication();
    ASSERT_TRUE(lastFrontMostApp());
    ASSERT_EQ(lastFrontMostApp()->processIdentifier(), clients.pid(0));

    HideApps::setIsEnabled(true);
    EXPECT_FALSE(HideApps::isEnabled());
    EXPECT_TRUE(waitFor([&] { return x.iconic(helperNormal[0]) && x.iconic(helperNormal[1]); }));
    EXPECT_TRUE(x.iconicUnlessRefused(clock[0]));
    EXPECT_TRUE(x.viewable(logo[0])) << "the frontmost app must be spared";
    for (auto w : helperStays)
        EXPECT_TRUE(x.viewable(w)) << x.title(w);
    for (auto w : docks)
        EXPECT_TRUE(x.viewable(w)) << "dock windows are never hidden";

    const xcb_window_t activeBefore = x.active();
    const auto stackingBefore = x.stacking();

    HideApps::setIsEnabled(false);
    EXPECT_TRUE(waitFor([&] {
        return x.viewable(clock[0]) && x.viewable(helperNormal[0]) && x.viewable(helperNormal[1]);
    })) << "every app, also one minimised before, is shown again";
    EXPECT_TRUE(waitFor([&] { return !ws->unhideInProgress(); })) << "the unhide never finished";
    EXPECT_EQ(x.active(), activeBefore);
    EXPECT_EQ(x.stacking(), stackingBefore);
    EXPECT_TRUE(x.viewable(logo[0]));
}

TEST_F(WorkspaceX11Test, ActivationNoticeArrivesOnMainThreadForAnotherApp) {
    const auto logo = startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-logo"));
    const auto helper = startHelper({QStringLiteral("--windows"), QStringLiteral("2")}, 2);
    ASSERT_FALSE(logo.empty());
    ASSERT_EQ(helper.size(), 2u);
    activate(helper[0]);
    ASSERT_TRUE(waitFor(
        [&] { return platform::sameApplication(ws->frontmostApplication(), appWithWindow(helper[0])); }));

    std::vector<RunningApplicationRef> notices;
    bool onMainThread = true;
    ws->addActivationObserver([&](const RunningApplicationRef& app) {
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        notices.push_back(app);
        lastFrontMostApp() = ws->frontmostApplication();
    });
    QCoreApplication::processEvents();
    notices.clear();

    activate(logo[0]);
    ASSERT_TRUE(waitFor([&] { return !notices.empty(); })) << "no notice for the activation";
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(notices[0]->processIdentifier(), clients.pid(0));
    EXPECT_TRUE(platform::sameApplication(lastFrontMostApp(), notices[0]));

    // Another window of an application is no new notice: helper, then its
    // second window, then xlogo again give two notices. Events come in order,
    // so the last notice shows that the one in between was seen.
    notices.clear();
    activate(helper[0]);
    activate(helper[1]);
    activate(logo[0]);
    ASSERT_TRUE(waitFor([&] { return notices.size() >= 2; })) << notices.size() << " notices";
    test::settle(100);
    ASSERT_EQ(notices.size(), 2u) << "a notice for a window of the application already active";
    EXPECT_EQ(notices[0]->processIdentifier(), clients.pid(1));
    EXPECT_EQ(notices[1]->processIdentifier(), clients.pid(0));
}

TEST_F(WorkspaceX11Test, ForceTerminateKillsTheProcess) {
    const auto logo = startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-logo"));
    ASSERT_FALSE(logo.empty());
    const auto app = appWithWindow(logo[0]);
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->forceTerminate());
    ASSERT_TRUE(clients.process(0).waitForFinished(5000));
    EXPECT_EQ(clients.process(0).exitStatus(), QProcess::CrashExit);
}

TEST_F(WorkspaceX11Test, ForceTerminateKillsTheProcessTheServerNamesNotTheOneTheWindowClaims) {
    const auto logo = startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-logo"));
    ASSERT_FALSE(logo.empty());
    Bystander bystander;
    // Any client may write these on any window: here they name the bystander.
    const auto claimed = uint32_t(bystander.client.pid());
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, logo[0], x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &claimed);
    xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, logo[0], XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                        uint32_t(std::strlen(host)), host);
    x.sync();

    const auto app = appWithWindow(logo[0]);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->processIdentifier(), clients.pid(0));
    EXPECT_TRUE(app->forceTerminate());
    ASSERT_TRUE(clients.process(0).waitForFinished(5000));
    EXPECT_EQ(clients.process(0).exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(bystander.survives());
}

// Without the X server's word (no X-Resource, or a remote client) the process
// is known only from what the client wrote: it may be shown, never killed.
TEST(X11ApplicationTest, ForceTerminateKillsOnlyAProcessTheServerNamed) {
    struct Case {
        const char* name;
        platform::PidSource source;
        bool killed;
    };
    const Case cases[] = {
        {"named by the X server", platform::PidSource::XServer, true},
        {"named only by _NET_WM_PID", platform::PidSource::WindowProperty, false},
        {"source unknown", platform::PidSource::Unknown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bystander target;
        platform::X11AppInfo info;
        info.key = QStringLiteral("pid:%1").arg(target.client.pid());
        info.pid = target.client.pid();
        info.pidSource = c.source;
        platform::X11Application app(nullptr, info);

        EXPECT_EQ(app.processIdentifier(), target.client.pid());
        EXPECT_EQ(app.forceTerminate(), c.killed);
        if (c.killed) {
            ASSERT_TRUE(target.client.process->waitForFinished(5000));
            EXPECT_EQ(target.client.process->exitStatus(), QProcess::CrashExit);
        } else {
            EXPECT_TRUE(target.survives());
        }
    }
}

TEST_F(WorkspaceX11Test, UnhideRightAfterHideLeavesTheWindowShown) {
    // The mode switched on and off again before the window manager has
    // carried out the iconify request.
    const auto logo = startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-logo"));
    ASSERT_FALSE(logo.empty());
    const auto app = appWithWindow(logo[0]);
    ASSERT_TRUE(app);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(app->hide());
        ASSERT_TRUE(app->unhide());
        test::settle(300);
        EXPECT_TRUE(x.viewable(logo[0]));
        EXPECT_FALSE(x.iconic(logo[0]));
    }
}

// A window manager that stalls while the mode goes off (SIGSTOP, as under a
// debugger or swap storm) still brings every window back once it runs again,
// and the active window is the one from before.
TEST_F(WorkspaceX11Test, UnhideOutlastsAWindowManagerThatStalls) {
    const auto logo = startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-logo"));
    const auto helper = startHelper({}, 1);
    ASSERT_FALSE(logo.empty());
    ASSERT_EQ(helper.size(), 1u);
    activate(helper[0]);
    lastFrontMostApp() = ws->frontmostApplication();
    ASSERT_TRUE(lastFrontMostApp());
    const qint64 wm = x.windowManagerPid();
    ASSERT_GT(wm, 0) << "no window manager process";

    HideApps::setIsEnabled(true);
    ASSERT_TRUE(waitFor([&] { return x.iconic(logo[0]); }));
    ASSERT_TRUE(x.viewable(helper[0]));

    struct Resume { // the window manager runs again whatever the test does
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{pid_t(wm)};
    ASSERT_EQ(::kill(pid_t(wm), SIGSTOP), 0);
    HideApps::setIsEnabled(false);
    test::settle(500); // every step has been tried against the stopped manager
    ::kill(pid_t(wm), SIGCONT);

    EXPECT_TRUE(waitFor([&] { return x.viewable(logo[0]); })) << "xlogo stayed hidden";
    EXPECT_TRUE(waitFor([&] { return !ws->unhideInProgress(); }, 10000)) << "the unhide never finished";
    EXPECT_EQ(x.active(), helper[0]) << "the unhide changed the active window";
}

TEST_F(WorkspaceX11Test, VanishedWindowsArePassedOver) {
    const auto logo = startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-logo"));
    const auto clock = startXt(QStringLiteral("xclock"), QStringLiteral("vorlo-clock"));
    ASSERT_FALSE(logo.empty());
    ASSERT_FALSE(clock.empty());
    const auto stale = ws->runningApplications();

    // A window id that names nothing, read in the middle of a walk.
    auto connection = platform::X11Connection::open();
    ASSERT_TRUE(connection);
    const auto apps = platform::scanClients(*connection, {logo[0], 0x3fffff0u, clock[0]});
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].windows, std::vector<xcb_window_t>{logo[0]});
    EXPECT_EQ(apps[1].windows, std::vector<xcb_window_t>{clock[0]});

    // xlogo goes away between the list and the walk.
    ::kill(pid_t(clients.pid(0)), SIGKILL);
    ASSERT_TRUE(clients.process(0).waitForFinished(5000));
    ASSERT_TRUE(waitFor([&] { return x.byInstance("vorlo-logo").empty(); }));
    for (const auto& app : stale) {
        app->hide();
        app->unhide();
    }
    HideApps::setIsEnabled(true);
    HideApps::setIsEnabled(false);
    EXPECT_TRUE(waitFor([&] { return x.viewable(clock[0]); }));
    QCoreApplication::processEvents(); // the X errors are read and dropped
    EXPECT_FALSE(ws->runningApplications().empty());
}

} // namespace
