#pragma once

// Helpers for tests of the desktop cover: the desktop-window helper client
// and screenshots.

#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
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
        return test::waitFor([&] { return contains(text); }, ms);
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
    return test::waitFor([&] { return near(screenshot().pixelColor(p), colour); }, ms);
}

} // namespace cover_test
