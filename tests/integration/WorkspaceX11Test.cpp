// The X11 workspace and HideApps against real clients under openbox. What the
// test checks is read back from the X server over a connection of its own.
#include "Core/HideApps.h"
#include "platform/Service.h"
#include "platform/workspace/X11Application.h"
#include "platform/workspace/X11ClientScan.h"
#include "platform/workspace/X11Workspace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

using platform::RunningApplicationRef;

namespace {

// --- reading the server's view -------------------------------------------

class XServer {
public:
    XServer() {
        c = xcb_connect(nullptr, nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~XServer() { xcb_disconnect(c); }

    xcb_atom_t atom(const char* name) {
        auto* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, false, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    std::vector<uint32_t> values(xcb_window_t w, const char* name) {
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, false, w, atom(name), XCB_ATOM_ANY, 0, 1024),
                                         nullptr);
        std::vector<uint32_t> v;
        if (r && r->format == 32) {
            auto* p = static_cast<uint32_t*>(xcb_get_property_value(r));
            v.assign(p, p + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return v;
    }
    std::string text(xcb_window_t w, xcb_atom_t property) {
        auto* r =
            xcb_get_property_reply(c, xcb_get_property(c, false, w, property, XCB_ATOM_ANY, 0, 256), nullptr);
        std::string s = r ? std::string(static_cast<char*>(xcb_get_property_value(r)),
                                        std::size_t(xcb_get_property_value_length(r)))
                          : std::string();
        std::free(r);
        return s;
    }
    std::vector<xcb_window_t> clients() { return values(root, "_NET_CLIENT_LIST"); }
    std::vector<xcb_window_t> stacking() { return values(root, "_NET_CLIENT_LIST_STACKING"); }
    xcb_window_t active() {
        auto v = values(root, "_NET_ACTIVE_WINDOW");
        return v.empty() ? xcb_window_t(XCB_WINDOW_NONE) : v[0];
    }
    // Shown: WM_STATE Normal and the window viewable (mapped, frame mapped).
    bool viewable(xcb_window_t w) {
        auto state = values(w, "WM_STATE");
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool mapped = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return mapped && !state.empty() && state[0] == XCB_ICCCM_WM_STATE_NORMAL;
    }
    bool iconic(xcb_window_t w) {
        auto state = values(w, "WM_STATE");
        auto netState = values(w, "_NET_WM_STATE");
        const bool hiddenState =
            std::find(netState.begin(), netState.end(), atom("_NET_WM_STATE_HIDDEN")) != netState.end();
        return !state.empty() && state[0] == XCB_ICCCM_WM_STATE_ICONIC && hiddenState && !viewable(w);
    }
    // Client windows whose WM_CLASS instance is `instance`.
    std::vector<xcb_window_t> byInstance(const std::string& instance) {
        std::vector<xcb_window_t> found;
        for (auto w : clients()) {
            const std::string cls = text(w, XCB_ATOM_WM_CLASS);
            if (cls.substr(0, cls.find('\0')) == instance) found.push_back(w);
        }
        return found;
    }
    std::vector<xcb_window_t> byType(const char* type) {
        std::vector<xcb_window_t> found;
        for (auto w : clients()) {
            auto types = values(w, "_NET_WM_WINDOW_TYPE");
            if (std::find(types.begin(), types.end(), atom(type)) != types.end()) found.push_back(w);
        }
        return found;
    }
    std::vector<xcb_window_t> byPid(qint64 pid) {
        std::vector<xcb_window_t> found;
        for (auto w : clients()) {
            auto p = values(w, "_NET_WM_PID");
            if (!p.empty() && p[0] == pid) found.push_back(w);
        }
        return found;
    }
    std::string title(xcb_window_t w) { return text(w, atom("_NET_WM_NAME")); }

    xcb_connection_t* c;
    xcb_window_t root;
};

bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

void xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    ASSERT_TRUE(p.waitForFinished(5000)) << "xdotool " << args.join(' ').toStdString();
    ASSERT_EQ(p.exitCode(), 0) << "xdotool " << args.join(' ').toStdString();
}

// A client started by the test and ended by its process id.
struct Client {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    qint64 pid() const { return process->processId(); }
    ~Client() {
        if (process->state() != QProcess::NotRunning) {
            ::kill(pid_t(process->processId()), SIGTERM);
            if (!process->waitForFinished(3000)) {
                ::kill(pid_t(process->processId()), SIGKILL);
                process->waitForFinished(3000);
            }
        }
    }
};

QString helperPath() {
    return QCoreApplication::applicationDirPath() +
           QStringLiteral("/helpers/workspace-window/workspace-window");
}

// --- fixture ---------------------------------------------------------------

class WorkspaceX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ws = platform::Service<platform::Workspace>::install(std::make_unique<platform::X11Workspace>());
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
        auto& client = clients.emplace_back(std::make_unique<Client>());
        client->process->start(program, {QStringLiteral("-name"), instance});
        EXPECT_TRUE(client->process->waitForStarted(5000)) << program.toStdString();
        std::vector<xcb_window_t> windows;
        EXPECT_TRUE(waitUntil([&] {
            windows = x.byInstance(instance.toStdString());
            return !windows.empty() && x.viewable(windows[0]);
        })) << program.toStdString()
            << " did not show a window";
        return windows;
    }

    std::vector<xcb_window_t> startHelper(const QStringList& args, std::size_t windowCount) {
        auto& client = clients.emplace_back(std::make_unique<Client>());
        client->process->start(helperPath(), args);
        EXPECT_TRUE(client->process->waitForStarted(5000)) << helperPath().toStdString();
        EXPECT_TRUE(client->process->waitForReadyRead(10000));
        std::vector<xcb_window_t> windows;
        EXPECT_TRUE(waitUntil([&] {
            windows = x.byPid(client->pid());
            return windows.size() == windowCount;
        })) << "helper showed "
            << windows.size() << " windows";
        return windows;
    }

    RunningApplicationRef appWithWindow(xcb_window_t w) {
        for (auto& app : ws->runningApplications()) {
            const auto& windows = static_cast<platform::X11Application&>(*app).info().windows;
            if (std::find(windows.begin(), windows.end(), w) != windows.end()) return app;
        }
        return nullptr;
    }

    void activate(xcb_window_t w) {
        xdotool({QStringLiteral("windowactivate"), QString::number(w)});
        ASSERT_TRUE(waitUntil([&] { return x.active() == w; }));
    }

    XServer x;
    platform::X11Workspace* ws = nullptr;
    std::vector<std::unique_ptr<Client>> clients;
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
    EXPECT_EQ(logoApp->processIdentifier(), clients[0]->pid());
    EXPECT_EQ(logoApp->bundleIdentifier(), QStringLiteral("XLogo"));

    // Two windows of one process are one application, named by its desktop id.
    const auto helperApp = appWithWindow(helper[0]);
    ASSERT_TRUE(helperApp);
    EXPECT_TRUE(helperApp->isEqual(*appWithWindow(helper[1])));
    EXPECT_FALSE(helperApp->isEqual(*logoApp));
    EXPECT_EQ(helperApp->processIdentifier(), clients[1]->pid());
    EXPECT_EQ(helperApp->bundleIdentifier(), QStringLiteral("org.example.Helper"));

    const auto matching = ws->runningApplications(QStringLiteral("org.example.Helper"));
    ASSERT_EQ(matching.size(), 1u);
    EXPECT_TRUE(matching[0]->isEqual(*helperApp));
}

TEST_F(WorkspaceX11Test, HideSparesFrontmostAndUnhideRestoresWithoutActivating) {
    const auto logo = startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-logo"));
    const auto clock = startXt(QStringLiteral("xclock"), QStringLiteral("vorlo-clock"));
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
    ASSERT_TRUE(waitUntil([&] { return x.iconic(clock[0]); }));

    activate(helperNormal[0]);
    activate(logo[0]);
    lastFrontMostApp() = ws->frontmostApplication();
    ASSERT_TRUE(lastFrontMostApp());
    ASSERT_EQ(lastFrontMostApp()->processIdentifier(), clients[0]->pid());

    HideApps::setIsEnabled(true);
    EXPECT_FALSE(HideApps::isEnabled());
    EXPECT_TRUE(waitUntil([&] { return x.iconic(helperNormal[0]) && x.iconic(helperNormal[1]); }));
    EXPECT_TRUE(x.iconic(clock[0]));
    EXPECT_TRUE(x.viewable(logo[0])) << "the frontmost app must be spared";
    for (auto w : helperStays)
        EXPECT_TRUE(x.viewable(w)) << x.title(w);
    for (auto w : docks)
        EXPECT_TRUE(x.viewable(w)) << "dock windows are never hidden";

    const xcb_window_t activeBefore = x.active();
    const auto stackingBefore = x.stacking();

    HideApps::setIsEnabled(false);
    EXPECT_TRUE(waitUntil([&] {
        return x.viewable(clock[0]) && x.viewable(helperNormal[0]) && x.viewable(helperNormal[1]);
    })) << "every app, also one minimised before, is shown again";
    QThread::msleep(300); // let the window manager finish anything it would do
    QCoreApplication::processEvents();
    EXPECT_EQ(x.active(), activeBefore);
    EXPECT_EQ(x.stacking(), stackingBefore);
    EXPECT_TRUE(x.viewable(logo[0]));
}

TEST_F(WorkspaceX11Test, ActivationNoticeArrivesOnMainThreadForAnotherApp) {
    const auto logo = startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-logo"));
    const auto helper = startHelper({}, 1);
    activate(helper[0]);
    ASSERT_TRUE(waitUntil(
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
    ASSERT_TRUE(waitUntil([&] { return !notices.empty(); })) << "no notice for the activation";
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(notices[0]->processIdentifier(), clients[0]->pid());
    EXPECT_TRUE(platform::sameApplication(lastFrontMostApp(), notices[0]));

    // Activating the same application again is no new notice.
    notices.clear();
    activate(logo[0]);
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_TRUE(notices.empty());
}

TEST_F(WorkspaceX11Test, ForceTerminateKillsTheProcess) {
    const auto logo = startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-logo"));
    const auto app = appWithWindow(logo[0]);
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->forceTerminate());
    ASSERT_TRUE(clients[0]->process->waitForFinished(5000));
    EXPECT_EQ(clients[0]->process->exitStatus(), QProcess::CrashExit);
}

TEST_F(WorkspaceX11Test, VanishedWindowsArePassedOver) {
    const auto logo = startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-logo"));
    const auto clock = startXt(QStringLiteral("xclock"), QStringLiteral("vorlo-clock"));
    const auto stale = ws->runningApplications();

    // A window id that names nothing, read in the middle of a walk.
    auto connection = platform::X11Connection::open();
    ASSERT_TRUE(connection);
    const auto apps = platform::scanClients(*connection, {logo[0], 0x3fffff0u, clock[0]});
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].windows, std::vector<xcb_window_t>{logo[0]});
    EXPECT_EQ(apps[1].windows, std::vector<xcb_window_t>{clock[0]});

    // xlogo goes away between the list and the walk.
    ::kill(pid_t(clients[0]->pid()), SIGKILL);
    ASSERT_TRUE(clients[0]->process->waitForFinished(5000));
    ASSERT_TRUE(waitUntil([&] { return x.byInstance("vorlo-logo").empty(); }));
    for (const auto& app : stale) {
        app->hide();
        app->unhide();
    }
    HideApps::setIsEnabled(true);
    HideApps::setIsEnabled(false);
    EXPECT_TRUE(waitUntil([&] { return x.viewable(clock[0]); }));
    QCoreApplication::processEvents(); // the X errors are read and dropped
    EXPECT_FALSE(ws->runningApplications().empty());
}

} // namespace
