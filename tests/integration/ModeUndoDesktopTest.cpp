// The real program in the private session: whatever happens while the mode
// is on (options changed, another output device, a device unplugged, the
// sound server gone, a kill, a termination right after a switch-off), the
// desktop ends as it was before the mode went on. Every effect is read back
// from its holder: the window's WM_STATE on the X server, GNOME's setting
// (keyfile GSettings), the sound server's own mute state. The program talks
// to a sound server of the test's own, PulseAudio (with module-device-restore,
// as desktops run it) or PipeWire's server for PulseAudio clients.
#include "integration/OptionRows.h"
#include "integration/VorloApp.h"
#include "support/PulseDaemon.h"

#include <QJsonArray>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using app_test::AppHome;
using app_test::clickAt;
using app_test::VorloApp;
using test::waitFor;

const QPoint kDesktopSpot(60, 760);
const QString kSpeaker = QStringLiteral("daemon_speaker");
const QString kHeadset = QStringLiteral("vorlo_headset");
const QStringList kMics{QStringLiteral("undo_mic1"), QStringLiteral("undo_mic2")};
// The record of this display, as the program stores it.
const QString kRecord = QStringLiteral("vorloRecord") + qEnvironmentVariable("DISPLAY");
const QByteArray kUndoLine = "Undoing the presentation mode that the previous run left on";

std::unique_ptr<test::SoundServer> makeServer(const std::string& kind) {
    if (kind == "PipeWire") return std::make_unique<test::PipeWireServer>(kMics);
    return std::make_unique<test::PulseDaemon>(kMics);
}

class ModeUndoDesktopTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.connected());
        ASSERT_TRUE(home.dir.isValid());
        ASSERT_TRUE(sound->start()) << GetParam() << " did not start";
        // Every effect takes part, the speaker's too.
        home.setDefaults(QJsonObject{{QStringLiteral("muteSpeaker"), true}});
        ASSERT_TRUE(home.run(QStringLiteral("gsettings"),
                             {QStringLiteral("reset"), QStringLiteral("org.gnome.desktop.notifications"),
                              QStringLiteral("show-banners")})
                        .ok());
        ASSERT_EQ(test::run(QStringLiteral("hsetroot"), {QStringLiteral("-solid"), QStringLiteral("#3060c0")})
                      .exitCode,
                  0);
        logo = clients.startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-undo-logo"));
        ASSERT_FALSE(logo.empty()) << clients.error.toStdString();
        clock = clients.startXt(QStringLiteral("xclock"), QStringLiteral("vorlo-undo-clock"));
        ASSERT_FALSE(clock.empty()) << clients.error.toStdString();
    }

    void TearDown() override {
        apps.clear();
        clients.clear();
    }

    // Starts the program on the test's sound server, closes the popover that
    // start-up opens and puts xlogo in front, so that xclock is what the mode hides.
    VorloApp& start() {
        VorloApp& app = *apps.emplace_back(std::make_unique<VorloApp>(
            home, QStringList{QStringLiteral("PULSE_SERVER=") + QString::fromUtf8(sound->server())}));
        icon = app.waitForTrayIcon(x);
        EXPECT_TRUE(icon) << "no tray icon; stderr: " << app.errors().toStdString();
        EXPECT_TRUE(waitFor([&] { return app.popover(x).has_value(); })) << "start-up opened no popover";
        EXPECT_TRUE(clickAt(kDesktopSpot));
        EXPECT_TRUE(waitFor([&] { return !app.popover(x); }));
        EXPECT_TRUE(app_test::xdotool({QStringLiteral("windowactivate"), QString::number(logo[0])}));
        EXPECT_TRUE(waitFor([&] { return x.active() == logo[0]; }));
        return app;
    }

    std::optional<bool> sinkMuted(const QString& sink) const {
        const auto [ok, out] = sound->pactl({QStringLiteral("get-sink-mute"), sink});
        if (!ok) return std::nullopt;
        return out.endsWith(QStringLiteral("yes"));
    }

    bool switchOn(VorloApp& app) {
        return icon && clickAt(icon->center(), 1, QStringLiteral("ctrl")) && waitFor([&] {
                   return x.iconic(clock[0]) && home.doNotDisturbOn() && sinkMuted(kSpeaker) == true &&
                          !app.shownClients(x).empty();
               });
    }
    bool switchOff() { return icon && clickAt(icon->center(), 1, QStringLiteral("alt")); }

    // The desktop as it was before the mode went on.
    bool restored(const QString& speaker = kSpeaker) {
        return waitFor(
            [&] { return x.viewable(clock[0]) && !home.doNotDisturbOn() && sinkMuted(speaker) == false; },
            10000);
    }
    std::string state(VorloApp& app) {
        return "xclock viewable " + std::to_string(x.viewable(clock[0])) + ", DND " +
               std::to_string(home.doNotDisturbOn()) + ", speaker muted " +
               std::to_string(sinkMuted(kSpeaker).value_or(false)) +
               "\nstdout: " + app.output().toStdString() + "\nstderr: " + app.errors().toStdString();
    }

    test::XServer x;
    test::X11Clients clients{x};
    std::vector<xcb_window_t> logo, clock;
    AppHome home;
    std::unique_ptr<test::SoundServer> sound = makeServer(GetParam());
    std::vector<std::unique_ptr<VorloApp>> apps;
    std::optional<QRect> icon;
};

// A run killed with the mode on (SIGKILL, as a crash): the next start undoes
// what it left, says so once, and shows the mode off.
TEST_P(ModeUndoDesktopTest, KilledWithTheModeOnTheNextStartRestoresEverything) {
    VorloApp& first = start();
    ASSERT_TRUE(switchOn(first)) << state(first);
    first.signal(SIGKILL);
    EXPECT_EQ(first.waitForExit(), -1);
    ASSERT_TRUE(x.iconic(clock[0]));
    ASSERT_TRUE(home.doNotDisturbOn());
    ASSERT_EQ(sinkMuted(kSpeaker), true);

    VorloApp& second = start();
    EXPECT_TRUE(restored()) << state(second);
    EXPECT_EQ(second.output().count(kUndoLine), 1) << second.output().toStdString();
    EXPECT_FALSE(second.output().contains("Turn Off")) << "the start is no switch of the mode";
    EXPECT_FALSE(home.defaults().contains(kRecord));
    EXPECT_EQ(home.defaults().value(QStringLiteral("vorlo")), QJsonValue(false));

    // A third start finds nothing left to undo.
    second.signal(SIGTERM);
    ASSERT_EQ(second.waitForExit(), 0);
    VorloApp& third = start();
    EXPECT_FALSE(third.output().contains(kUndoLine));
}

// SIGTERM while the popover's switch-off waits for its 0.23 s step: the flag
// is off already, the effects are still on; termination finishes the switch.
TEST_P(ModeUndoDesktopTest, TerminatedRightAfterAPopoverSwitchOffEndsWithEverythingRestored) {
    for (const int delayMs : {0, 50, 100}) {
        SCOPED_TRACE(delayMs);
        VorloApp& app = start();
        ASSERT_TRUE(switchOn(app)) << state(app);
        ASSERT_TRUE(clickAt(icon->center()));
        std::optional<QRect> popover;
        ASSERT_TRUE(waitFor([&] { return (popover = app.popover(x)).has_value(); }));
        std::optional<QPoint> spot;
        ASSERT_TRUE(waitFor([&] { return (spot = app_test::mainSwitchSpot(*popover)).has_value(); }));
        ASSERT_TRUE(clickAt(*spot));
        QThread::msleep(delayMs);
        app.signal(SIGTERM);
        EXPECT_EQ(app.waitForExit(), 0);
        EXPECT_EQ(app.output().count("Turn Off --------------"), 1)
            << app.output().toStdString() << app.errors().toStdString();
        EXPECT_TRUE(restored()) << state(app);
        apps.clear();
    }
}

// "Disable notification", "Hide active apps" or "Mute Speaker" unticked in the
// popover while the mode is on: switching off still undoes its effect.
TEST_P(ModeUndoDesktopTest, OptionUntickedWhileOnIsStillUndone) {
    const std::pair<const char*, int> rows[] = {
        {"disableNotification", 1}, {"hideApps", 2}, {"muteSpeaker", 3}};
    for (const auto& [option, row] : rows) {
        SCOPED_TRACE(option);
        const QPoint inPopover = app_test::optionRowCentre(row);
        VorloApp& app = start();
        ASSERT_TRUE(switchOn(app)) << state(app);
        ASSERT_TRUE(clickAt(icon->center()));
        std::optional<QRect> popover;
        ASSERT_TRUE(waitFor([&] { return (popover = app.popover(x)).has_value(); }));
        ASSERT_TRUE(clickAt(popover->topLeft() + inPopover));
        ASSERT_TRUE(waitFor([&] {
            return home.defaults().value(QLatin1String(option)) == QJsonValue(false);
        })) << "the click did not untick the option";
        ASSERT_TRUE(clickAt(kDesktopSpot));
        ASSERT_TRUE(waitFor([&] { return !app.popover(x); }));
        ASSERT_TRUE(switchOff());
        EXPECT_TRUE(restored()) << state(app);
        app.signal(SIGTERM);
        ASSERT_EQ(app.waitForExit(), 0);
        apps.clear();
        home.setDefaults(QJsonObject{{QStringLiteral("muteSpeaker"), true}});
    }
}

// A headset becomes the default output while the mode is on: the speaker that
// was muted is unmuted, and the headset keeps its own state.
TEST_P(ModeUndoDesktopTest, DefaultOutputChangedWhileOnUnmutesTheSpeakerThatWasMuted) {
    ASSERT_TRUE(sound
                    ->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                             QStringLiteral("sink_name=") + kHeadset})
                    .first);
    ASSERT_TRUE(waitFor([&] { return sinkMuted(kHeadset) == false; }));
    ASSERT_TRUE(sound->pactl({QStringLiteral("set-default-sink"), kSpeaker}).first);
    VorloApp& app = start();
    ASSERT_TRUE(switchOn(app)) << state(app);
    ASSERT_TRUE(sound->pactl({QStringLiteral("set-default-sink"), kHeadset}).first);
    ASSERT_TRUE(switchOff());
    EXPECT_TRUE(restored()) << state(app);
    EXPECT_EQ(sinkMuted(kHeadset), false) << "the headset was muted by the switch-off";
}

INSTANTIATE_TEST_SUITE_P(SoundServers, ModeUndoDesktopTest, ::testing::Values("PulseAudio", "PipeWire"),
                         [](const auto& info) { return info.param; });

// Rows that need a server that brings a device back as it was
// (module-device-restore): PulseAudio.
class ModeUndoRestoringServerTest : public ModeUndoDesktopTest {};

// The speaker that the mode muted is unplugged, the mode goes off, and the
// speaker comes back muted (device-restore): it is unmuted, in this run or,
// when the program has ended meanwhile, at the next start.
TEST_P(ModeUndoRestoringServerTest, SpeakerUnpluggedWhileOnIsUnmutedWhenPluggedBack) {
    for (const bool nextRun : {false, true}) {
        SCOPED_TRACE(nextRun ? "next run" : "same run");
        const auto [loaded, module] =
            sound->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                          QStringLiteral("sink_name=") + kHeadset});
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(waitFor([&] {
            return sound->pactl({QStringLiteral("set-default-sink"), kHeadset}).first;
        }));
        ASSERT_TRUE(sound->pactl({QStringLiteral("set-sink-mute"), kHeadset, QStringLiteral("0")}).first);
        VorloApp& app = start();
        ASSERT_TRUE(icon && clickAt(icon->center(), 1, QStringLiteral("ctrl")));
        ASSERT_TRUE(waitFor([&] { return sinkMuted(kHeadset) == true && x.iconic(clock[0]); })) << state(app);

        ASSERT_TRUE(sound->pactl({QStringLiteral("unload-module"), module}).first);
        ASSERT_TRUE(switchOff());
        ASSERT_TRUE(waitFor([&] { return x.viewable(clock[0]) && !home.doNotDisturbOn(); })) << state(app);
        ASSERT_TRUE(waitFor([&] {
            return home.defaults().value(kRecord).toObject().value(QStringLiteral("speakers")) ==
                   QJsonArray{kHeadset};
        })) << "the unmute still owed is not on disk";
        if (nextRun) {
            app.signal(SIGTERM);
            ASSERT_EQ(app.waitForExit(), 0);
        }

        const auto [back, again] =
            sound->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                          QStringLiteral("sink_name=") + kHeadset});
        ASSERT_TRUE(back);
        if (nextRun) {
            ASSERT_TRUE(waitFor([&] { return sinkMuted(kHeadset) == true; }))
                << "device-restore brought it back unmuted";
            start();
        }
        EXPECT_TRUE(waitFor([&] { return sinkMuted(kHeadset) == false; }, 10000)) << state(*apps.back());
        EXPECT_TRUE(waitFor([&] { return !home.defaults().contains(kRecord); }));
        sound->pactl({QStringLiteral("unload-module"), again});
        apps.clear();
    }
}

// The sound server goes away at logout, then the session's SIGTERM: the
// switch-off cannot reach the speaker, and the next login's start unmutes it.
TEST_P(ModeUndoRestoringServerTest, SoundServerGoneAtLogoutTheNextStartUnmutesTheSpeaker) {
    VorloApp& first = start();
    ASSERT_TRUE(switchOn(first)) << state(first);
    sound->kill();
    first.signal(SIGTERM);
    EXPECT_EQ(first.waitForExit(), 0);
    EXPECT_TRUE(first.output().contains("Turn Off"));
    EXPECT_TRUE(waitFor([&] { return x.viewable(clock[0]) && !home.doNotDisturbOn(); }));

    ASSERT_TRUE(sound->start());
    ASSERT_EQ(sinkMuted(kSpeaker), true) << "device-restore brings the speaker back muted";
    VorloApp& second = start();
    EXPECT_TRUE(restored()) << state(second);
    EXPECT_FALSE(second.output().contains(kUndoLine)) << "the first run did switch off";
}

INSTANTIATE_TEST_SUITE_P(SoundServers, ModeUndoRestoringServerTest, ::testing::Values("PulseAudio"),
                         [](const auto& info) { return info.param; });

} // namespace
