#pragma once

// Helpers for tests of the desktop cover: the desktop-window helper client
// and screenshots.

#include "support/SessionTools.h"
#include "support/Wait.h"
#include "support/X11Clients.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace cover_test {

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

    // All it printed so far ("ready ...", "press X Y").
    QByteArray read() {
        output += process.readAllStandardOutput();
        return output;
    }
    bool contains(const QByteArray& text) { return read().contains(text); }
    bool waitFor(const QByteArray& text, int ms = 5000) {
        return test::waitFor([&] { return contains(text); }, ms);
    }

    xcb_window_t id = 0;

private:
    test::Client client;
    QProcess& process = *client.process;
    QByteArray output;
};

inline QImage screenshot(const QString& artifactName = {}) {
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (!artifactName.isEmpty()) image.save(test::artifactPath(artifactName));
    return image;
}

inline bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

// Waits until the screen shows `colour` at `p`.
inline bool waitForPixel(QPoint p, QColor colour, int ms = 5000) {
    return test::waitFor([&] { return near(screenshot().pixelColor(p), colour); }, ms);
}

} // namespace cover_test
