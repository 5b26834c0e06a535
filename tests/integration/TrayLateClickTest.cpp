// Clicks on the tray icon (trayer, XEmbed) that the program reads late, as on
// a busy machine: it is stopped while the click and the modifier key go by and
// continued afterwards. What counts is the key held at the click, not the key
// held when the program gets to it.
#include "integration/VorloApp.h"
#include "support/SessionTools.h"
#include "support/X11Clients.h"

#include <QFile>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using app_test::AppHome;
using app_test::VorloApp;
using app_test::xdotool;
using test::waitFor;

// Stops a process until this object ends; continued on every path out.
class Stopped {
public:
    explicit Stopped(qint64 pid) : pid(pid_t(pid)) { ::kill(this->pid, SIGSTOP); }
    ~Stopped() { resume(); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;

    // Once the kernel has stopped it (state T in /proc/PID/stat).
    bool settled() const {
        return waitFor([&] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly)) return false;
            const QByteArray text = stat.readAll();
            const qsizetype close = text.lastIndexOf(')');
            return close > 0 && text.mid(close + 2, 1) == "T";
        });
    }
    void resume() {
        if (pid > 0) ::kill(pid, SIGCONT);
        pid = 0;
    }

private:
    pid_t pid;
};

struct LateClick {
    const char* name;
    QStringList whileStopped; // xdotool steps, the pointer already on the icon
    QString releaseAfter;     // key still down when the program continues
    bool switches;            // the click switches the mode (else opens the popover)
};
void PrintTo(const LateClick& c, std::ostream* os) {
    *os << c.name;
}

class TrayLateClickTest : public ::testing::TestWithParam<LateClick> {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.connected());
        ASSERT_TRUE(home.dir.isValid());
        // Nothing that the mode changes is on: only its switch is watched.
        QJsonObject none;
        for (const char* key : {"hideDesktop", "disableNotification", "hideApps", "muteSpeaker"})
            none.insert(QLatin1String(key), false);
        home.setDefaults(none);
    }
    void TearDown() override {
        if (!held.isEmpty()) xdotool({QStringLiteral("keyup"), held});
    }

    test::XServer x;
    AppHome home;
    QString held;
};

TEST_P(TrayLateClickTest, TheKeyHeldAtTheClickCounts) {
    const LateClick& c = GetParam();
    VorloApp app(home);
    const auto icon = app.waitForTrayIcon(x);
    ASSERT_TRUE(icon) << "no tray icon; stderr: " << app.errors().toStdString();
    ASSERT_TRUE(app.closeStartPopover(x)) << "the start-up popover did not open and close";
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(icon->center().x()),
                         QString::number(icon->center().y())}));

    {
        Stopped stopped(app.pid());
        ASSERT_TRUE(stopped.settled()) << "the program did not stop";
        held = c.releaseAfter;
        ASSERT_TRUE(xdotool(c.whileStopped));
    }
    if (c.switches) {
        EXPECT_TRUE(app.waitForOutput("Turn On")) << "the click did not switch the mode on";
        test::settle(300);
        EXPECT_FALSE(app.popover(x)) << "the click also opened the popover";
    } else {
        EXPECT_TRUE(waitFor([&] { return app.popover(x).has_value(); })) << "the click opened no popover";
        EXPECT_FALSE(app.output().contains("Turn On")) << "a key pressed after the click switched the mode";
    }
    EXPECT_TRUE(app.running());
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, TrayLateClickTest,
    ::testing::Values(LateClick{"CtrlReleasedBeforeTheProgramReads",
                                {QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"),
                                 QStringLiteral("1"), QStringLiteral("keyup"), QStringLiteral("ctrl")},
                                {},
                                true},
                      LateClick{"AltReleasedBeforeTheProgramReads",
                                {QStringLiteral("keydown"), QStringLiteral("alt"), QStringLiteral("click"),
                                 QStringLiteral("1"), QStringLiteral("keyup"), QStringLiteral("alt")},
                                {},
                                true},
                      LateClick{"CtrlPressedAfterThePlainClick",
                                {QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("keydown"),
                                 QStringLiteral("ctrl")},
                                QStringLiteral("ctrl"),
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
