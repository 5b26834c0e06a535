#pragma once

// Helpers for tests of the desktop cover: the desktop-window helper client,
// root-window pictures, screenshots and small xcb queries.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace cover_test {

inline bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

// Runs a tool of the session to its end.
inline int run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(3000);
        return -1;
    }
    return p.exitCode();
}

// One desktop-window helper client; ended by its own process id.
class HelperWindow {
public:
    // kind: "desktop" or "normal".
    HelperWindow(const QString& kind, QRect geometry) {
        const QString path =
            QCoreApplication::applicationDirPath() + QStringLiteral("/helpers/desktop-window/desktop-window");
        process.start(path, {kind, QString::number(geometry.x()), QString::number(geometry.y()),
                             QString::number(geometry.width()), QString::number(geometry.height())});
        EXPECT_TRUE(process.waitForStarted(5000)) << path.toStdString();
        EXPECT_TRUE(waitFor("ready", 10000)) << kind.toStdString();
        const int at = output.indexOf("ready 0x");
        if (at >= 0) id = output.mid(at + 8, output.indexOf('\n', at) - at - 8).toUInt(nullptr, 16);
    }
    ~HelperWindow() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    HelperWindow(const HelperWindow&) = delete;
    HelperWindow& operator=(const HelperWindow&) = delete;

    // All it printed so far ("ready ...", "press X Y").
    QByteArray read() {
        output += process.readAllStandardOutput();
        return output;
    }
    bool contains(const QByteArray& text) { return read().contains(text); }
    bool waitFor(const QByteArray& text, int ms = 5000) {
        return waitUntil([&] { return contains(text); }, ms);
    }

    xcb_window_t id = 0;

private:
    QProcess process;
    QByteArray output;
};

inline QImage screenshot(const QString& artifactName = {}) {
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QByteArray dir = qgetenv("VORLO_ARTIFACTS");
    if (!artifactName.isEmpty() && !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + artifactName);
    }
    return image;
}

inline bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

// Waits until the screen shows `colour` at `p`.
inline bool waitForPixel(QPoint p, QColor colour, int ms = 5000) {
    return waitUntil([&] { return near(screenshot().pixelColor(p), colour); }, ms);
}

// A connection of the test's own, for reading and writing properties.
class X {
public:
    X() : c(xcb_connect(nullptr, nullptr)), root(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root) {}
    ~X() { xcb_disconnect(c); }
    X(const X&) = delete;
    X& operator=(const X&) = delete;

    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    std::vector<uint32_t> cardinals(xcb_window_t w, const char* property) {
        std::vector<uint32_t> values;
        auto* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        if (r && r->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(r));
            values.assign(data, data + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return values;
    }

    void setPixmapProperty(const char* property, uint32_t pixmap) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom(property), XCB_ATOM_PIXMAP, 32, 1, &pixmap);
        xcb_aux_sync();
    }
    void removeProperty(const char* property) {
        xcb_delete_property(c, root, atom(property));
        xcb_aux_sync();
    }

    xcb_connection_t* c;
    xcb_window_t root;

private:
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
};

} // namespace cover_test
