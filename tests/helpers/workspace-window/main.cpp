// Shows windows for the workspace tests and prints "ready" once they are up.
//   --windows N        N normal windows (default 1)
//   --not-hideable     one more window marked to stay when its application hides
//   --desktop          one more window typed as a desktop window
//   --app-id ID        _GTK_APPLICATION_ID on every window
#include "platform/windows/NotHideableAtom.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace {

// only_if_exists is false, so the server creates the atom when it is new; a failed request yields
// XCB_ATOM_NONE, and the reply is released with free.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, false, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"windows", "normal windows", "n", "1"});
    parser.addOption({"not-hideable", "a window that stays"});
    parser.addOption({"desktop", "a desktop-type window"});
    parser.addOption({"app-id", "desktop-entry id", "id"});
    parser.process(app);

    // A null interface means Qt is not running on X11, so the program exits before any XCB call.
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        std::fprintf(stderr, "workspace-window: needs X11\n");
        return 1;
    }
    xcb_connection_t* c = x11->connection();

    std::vector<std::unique_ptr<QLabel>> windows;
    // Windows go in a row at y 60, each 160 by 100; winId forces the native window into being so
    // its X id exists before properties are written. The vector owns the windows until main
    // returns.
    auto add = [&](const QString& title, int x) {
        auto w = std::make_unique<QLabel>(title);
        w->setWindowTitle(title);
        w->setGeometry(x, 60, 160, 100);
        w->winId();
        windows.push_back(std::move(w));
        return windows.back().get();
    };
    // Normal window i sits at x = 40 + 180 × i, so 0 → 40 and 1 → 220, leaving 20 pixels between
    // 160-wide windows; a value that is not a number reads as 0 and makes no normal windows.
    const int normal = parser.value("windows").toInt();
    for (int i = 0; i < normal; ++i)
        add(QStringLiteral("normal %1").arg(i), 40 + 180 * i);
    if (parser.isSet("not-hideable")) {
        // Written before any window is shown, as a single CARDINAL 0 under the atom named by
        // kNotHideableAtomName.
        const quint32 canHide = 0;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE,
                            xcb_window_t(add(QStringLiteral("stays"), 400)->winId()),
                            atom(c, platform::kNotHideableAtomName), XCB_ATOM_CARDINAL, 32, 1, &canHide);
    }
    QLabel* desktop = parser.isSet("desktop") ? add(QStringLiteral("desktop"), 600) : nullptr;

    for (auto& w : windows)
        w->show();
    // Qt writes the window type while showing; override it afterwards.
    if (desktop) {
        const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE");
        const xcb_atom_t desktopType = atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(desktop->winId()), type, XCB_ATOM_ATOM, 32,
                            1, &desktopType);
    }
    // Every window gets the same id as UTF8_STRING, including the "stays" and desktop windows.
    if (parser.isSet("app-id")) {
        const QByteArray id = parser.value("app-id").toUtf8();
        const xcb_atom_t prop = atom(c, "_GTK_APPLICATION_ID");
        const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
        for (auto& w : windows)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(w->winId()), prop, utf8, 8,
                                uint32_t(id.size()), id.constData());
    }
    // Sends the property changes made on Qt's connection now rather than at Qt's next flush.
    xcb_flush(c);

    // "ready" comes 200 ms after the event loop starts, not on any confirmation from the server;
    // the flush makes a reading test see it at once.
    QTimer::singleShot(200, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
