#pragma once

// The real vorlomax program in the caller's desktop session, driven as a user
// would: its tray icon and popover found on the X server, clicks and keys sent
// through XTest (xdotool). Free of GoogleTest so that benchmarks use it too.

#include "support/ImageProbe.h"
#include "support/SessionTools.h"
#include "support/Wait.h"
#include "support/X11Clients.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <optional>
#include <xcb/xcb.h>

namespace app_test {

// The build's program: VORLO_APP, else src/vorlomax next to this test's folder.
inline QString programPath() {
    if (const QString path = qEnvironmentVariable("VORLO_APP"); !path.isEmpty()) return path;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vorlomax"));
}

// The program's own files: a private HOME and XDG folders, kept for several
// starts so that a later start sees what an earlier one stored.
class AppHome {
public:
    AppHome() {
        QDir(dir.path()).mkpath(QStringLiteral("config/pulse"));
        QDir(dir.path()).mkpath(QStringLiteral("home/Documents"));
        // Never let libpulse start a sound server of its own.
        QFile conf(configDir() + QStringLiteral("/pulse/client.conf"));
        if (conf.open(QIODevice::WriteOnly)) conf.write("autospawn = no\n");
    }
    QString configDir() const { return dir.filePath(QStringLiteral("config")); }
    QString defaultsPath() const { return configDir() + QStringLiteral("/VorloMAX/VorloMAX.json"); }

    QJsonObject defaults() const {
        QFile f(defaultsPath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    void setDefaults(const QJsonObject& values) const {
        QDir().mkpath(configDir() + QStringLiteral("/VorloMAX"));
        QFile f(defaultsPath());
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(QJsonDocument(values).toJson());
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        // GNOME's notification switch (keyfile GSettings under XDG_CONFIG_HOME)
        // is the Do Not Disturb of the run.
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        return env;
    }

    // A tool run with the program's environment (gsettings reads its keyfile).
    test::ToolRun run(const QString& program, const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, args);
        test::ToolRun result;
        if (p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit)
            result.exitCode = p.exitCode();
        result.output = p.readAllStandardOutput();
        result.errors = p.readAllStandardError();
        return result;
    }
    bool doNotDisturbOn() const {
        const auto r = run(QStringLiteral("gsettings"),
                           {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.notifications"),
                            QStringLiteral("show-banners")});
        return r.ok() && r.text() == QLatin1String("false");
    }

    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/vorlo-app.XXXXXX")};
};

// Geometry of a window in root coordinates; empty when it is gone.
inline QRect rootGeometry(test::XServer& x, xcb_window_t w) {
    const auto g = test::xcb::reply(xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, w), nullptr));
    const auto t = test::xcb::reply(
        xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, w, x.root, 0, 0), nullptr));
    return g && t ? QRect(t->dst_x, t->dst_y, g->width, g->height) : QRect();
}

inline bool mapped(test::XServer& x, xcb_window_t w) {
    const auto a =
        test::xcb::reply(xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, w), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Every window under `parent`, depth first.
inline void walk(test::XServer& x, xcb_window_t parent,
                 const std::function<void(xcb_window_t, xcb_window_t)>& visit) {
    const auto tree = test::xcb::reply(xcb_query_tree_reply(x.c, xcb_query_tree(x.c, parent), nullptr));
    if (!tree) return;
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < n; ++i) {
        visit(kids[i], parent);
        walk(x, kids[i], visit);
    }
}

inline bool ownedBy(test::XServer& x, xcb_window_t w, qint64 pid) {
    const auto p = x.values(w, "_NET_WM_PID");
    return !p.empty() && p[0] == pid;
}

// XTest input through xdotool.
inline bool xdotool(const QStringList& args) {
    return test::run(QStringLiteral("xdotool"), args).ok();
}
inline bool clickAt(QPoint p, int button = 1, const QString& modifier = {}) {
    QStringList args{QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
    if (!modifier.isEmpty()) args << QStringLiteral("keydown") << modifier;
    args << QStringLiteral("click") << QString::number(button);
    if (!modifier.isEmpty()) args << QStringLiteral("keyup") << modifier;
    return xdotool(args);
}

inline QImage grab(const QRect& r) {
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// Whether the popover opened as a click on the icon opens it: its top edge at
// the icon's bottom edge (its bottom at the icon's top for an icon in the
// lower half of the screen), or a few pixels further where the panel reserves
// a taller strip, and overlapping the icon horizontally.
inline bool underIcon(const QRect& popover, const QRect& icon, const QRect& screen) {
    constexpr int strip = 8;
    const bool overlaps = popover.left() <= icon.right() && popover.right() >= icon.left();
    if (icon.center().y() < screen.center().y())
        return overlaps && popover.top() > icon.bottom() && popover.top() <= icon.bottom() + strip;
    return overlaps && popover.bottom() < icon.top() && popover.bottom() >= icon.top() - strip;
}

// Row 0 or 1 of the two-row menu. A menu takes a click on the row it has
// highlighted under the pointer, so the highlight is waited for.
inline bool clickMenuRow(const QRect& menu, int row) {
    const QRect rect(menu.left(), menu.top() + row * menu.height() / 2, menu.width(), menu.height() / 2);
    const QImage plain = grab(rect);
    return xdotool({QStringLiteral("mousemove"), QString::number(rect.center().x()),
                    QString::number(rect.center().y())}) &&
           test::waitFor([&] { return grab(rect) != plain; }) &&
           xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// A spot of the session's screen where nothing of ours or of the helpers is.
inline const QPoint kBareDesktop(60, 760);

// One run of the program.
class VorloApp {
public:
    explicit VorloApp(const AppHome& home, const QStringList& extraEnv = {}) {
        QProcessEnvironment env = home.environment();
        for (const QString& kv : extraEnv) {
            const qsizetype eq = kv.indexOf(QLatin1Char('='));
            env.insert(kv.left(eq), kv.mid(eq + 1));
        }
        process().setProcessEnvironment(env);
        process().setProcessChannelMode(QProcess::SeparateChannels);
        process().start(programPath(), {});
        process().waitForStarted(5000);
    }
    ~VorloApp() { client.reset(); }
    VorloApp(const VorloApp&) = delete;
    VorloApp& operator=(const VorloApp&) = delete;

    QProcess& process() { return *client->process; }
    qint64 pid() { return process().processId(); }
    bool running() { return process().state() == QProcess::Running; }

    // All it printed so far on standard output.
    QByteArray output() {
        out += process().readAllStandardOutput();
        return out;
    }
    QByteArray errors() {
        err += process().readAllStandardError();
        return err;
    }
    bool waitForOutput(const QByteArray& text, int ms = 5000) {
        return test::waitFor([&] { return output().contains(text); }, ms);
    }

    // The icon window that the XEmbed tray holds (a window of this process
    // that is not a child of the root), once mapped. A window manager that
    // reparents puts the program's own windows (the cover) below the root
    // too; those carry WM_STATE, the embedded icon does not.
    std::optional<xcb_window_t> trayIcon(test::XServer& x) {
        std::optional<xcb_window_t> found;
        walk(x, x.root, [&](xcb_window_t w, xcb_window_t parent) {
            if (!found && parent != x.root && ownedBy(x, w, pid()) && mapped(x, w) &&
                x.values(w, "WM_STATE").empty())
                found = w;
        });
        return found;
    }
    // Its place once the tray has laid it out: on the screen and the same on
    // two reads apart. trayer maps the icon first and moves it when it sizes
    // itself (later under kwin and mutter), so a place read at the map can be
    // beside the icon.
    std::optional<QRect> waitForTrayIcon(test::XServer& x, int ms = 10000) {
        const QRect screen = rootGeometry(x, x.root);
        std::optional<QRect> icon;
        const bool settled = test::waitFor(
            [&] {
                const auto w = trayIcon(x);
                const QRect before = w ? rootGeometry(x, *w) : QRect();
                if (before.isEmpty() || !screen.contains(before)) return false;
                test::settle(250);
                if (rootGeometry(x, *w) != before) return false;
                icon = before;
                return true;
            },
            ms);
        return settled ? icon : std::nullopt;
    }
    // A click where the icon is now, as a user's.
    bool clickIcon(test::XServer& x, int button = 1, const QString& modifier = {}) {
        const auto icon = waitForTrayIcon(x, 5000);
        return icon && clickAt(icon->center(), button, modifier);
    }
    // The popover that start-up opens, closed by a click on the bare desktop:
    // false when it never opened or stayed open.
    bool closeStartPopover(test::XServer& x) {
        return test::waitFor([&] { return popover(x).has_value(); }) && clickAt(kBareDesktop) &&
               test::waitFor([&] { return !popover(x); });
    }

    // Mapped top-level override-redirect windows of this process: the popover
    // (340 x 400) and the menu.
    std::vector<QRect> popups(test::XServer& x) {
        std::vector<QRect> found;
        const auto tree = test::xcb::reply(xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.root), nullptr));
        if (!tree) return found;
        const xcb_window_t* kids = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const auto a = test::xcb::reply(
                xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, kids[i]), nullptr));
            if (a && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE &&
                ownedBy(x, kids[i], pid()))
                found.push_back(rootGeometry(x, kids[i]));
        }
        return found;
    }
    std::optional<QRect> popover(test::XServer& x) {
        for (const QRect& r : popups(x))
            if (r.size() == QSize(340, 400)) return r;
        return std::nullopt;
    }
    std::optional<QRect> menu(test::XServer& x) {
        for (const QRect& r : popups(x))
            if (r.size() != QSize(340, 400)) return r;
        return std::nullopt;
    }

    // Normal top-level windows of this process that are shown (the cover).
    std::vector<xcb_window_t> shownClients(test::XServer& x) {
        std::vector<xcb_window_t> found;
        for (xcb_window_t w : x.byPid(pid()))
            if (x.viewable(w)) found.push_back(w);
        return found;
    }

    void signal(int number) {
        if (running()) ::kill(pid_t(pid()), number);
    }
    // Exit code once it ended by itself; -1 when it crashed or still runs.
    int waitForExit(int ms = 10000) {
        if (!process().waitForFinished(ms) && running()) return -1;
        output();
        errors();
        return process().exitStatus() == QProcess::NormalExit ? process().exitCode() : -1;
    }

private:
    std::unique_ptr<test::Client> client = std::make_unique<test::Client>();
    QByteArray out, err;
};

// Where a user clicks the "Presentation mode" switch, read from the popover's
// pixels: the content is centred in the popover, so the switch has no fixed
// place. It is the track at the right end of what is drawn above the
// full-width divider. None while the content is not painted.
inline std::optional<QPoint> mainSwitchSpot(const QRect& popover) {
    const QImage content = grab(popover);
    if (content.isNull()) return std::nullopt;
    const QRgb background = content.pixel(0, 0);
    int divider = -1;
    for (int y = 0; y < content.height() && divider < 0; ++y) {
        const QRgb first = content.pixel(0, y);
        bool line = first != background;
        for (int x = 1; x < content.width() && line; ++x)
            line = content.pixel(x, y) == first;
        if (line) divider = y;
    }
    if (divider <= 0) return std::nullopt;
    const QRect drawn = test::boundingBox(content, QRect(0, 0, content.width(), divider),
                                          [&](QColor p) { return p.rgb() != background; });
    if (drawn.isEmpty()) return std::nullopt;
    return popover.topLeft() + QPoint(drawn.right() - 20, drawn.center().y());
}

} // namespace app_test
