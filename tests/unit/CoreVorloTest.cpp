/*
 * Tests the mode switch: CoreVorlo's toogle flips only the flag, and execute then applies or
 * undoes each option in table order. A ModeRecord kept in user defaults lets a speaker that is
 * away, or a run that was killed, be undone later. Every double writes into one shared journal, so
 * the order of effects across services can be compared. switchMode drops settings writes, posts
 * and sleeps from that journal and condenses the Do Not Disturb writes to "dnd on" or "dnd off".
 * The fixture starts with speaker 10, microphones 11 and 12, three apps with Keynote frontmost,
 * and one desktop picture window.
 */
#include "Core/CoreVorlo.h"

#include "Core/HideApps.h"
#include "Core/HideDesktop.h"
#include "Core/ModeRecord.h"
#include "Libraries/AudioDeviceRetry.h"
#include "TouchBar.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/userdefaults/FakeUserDefaults.h"
#include "platform/windows/FakeWindows.h"
#include "platform/windowserver/FakeWindowServer.h"
#include "support/FakeAudio.h"
#include "support/JournalDoubles.h"

#include <QApplication>
#include <QEvent>
#include <QRegularExpression>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using namespace platform;
using Journal = QStringList;
using test::journal;

// Every effect goes into one journal (support/JournalDoubles.h), so the order
// across services can be checked; audio and the cover are journalled here.

class JournalAudio final : public AudioHardware {
public:
    // Forwards every call to the wrapped fake. It journals only output-mute writes, as "mute
    // <name> <value>" with the value read as a 32-bit integer from the data, and listener
    // additions and removals.
    explicit JournalAudio(FakeAudioHardware& inner) : inner(inner) {}
    OSStatus getPropertyDataSize(AudioObjectID o, const AudioObjectPropertyAddress& a,
                                 std::uint32_t* s) override {
        return inner.getPropertyDataSize(o, a, s);
    }
    OSStatus getPropertyData(AudioObjectID o, const AudioObjectPropertyAddress& a, std::uint32_t* s,
                             void* d) override {
        return inner.getPropertyData(o, a, s, d);
    }
    bool hasProperty(AudioObjectID o, const AudioObjectPropertyAddress& a) override {
        return inner.hasProperty(o, a);
    }
    OSStatus setPropertyData(AudioObjectID o, const AudioObjectPropertyAddress& a, std::uint32_t s,
                             const void* d) override {
        if (a.mSelector == kAudioDevicePropertyMute)
            journal() << QStringLiteral("mute %1 %2")
                             .arg(inner.devices[o].name)
                             .arg(*static_cast<const std::uint32_t*>(d));
        return inner.setPropertyData(o, a, s, d);
    }
    OSStatus addPropertyListener(AudioObjectID o, const AudioObjectPropertyAddress& a,
                                 AudioPropertyListenerRef l) override {
        journal() << "listen " + inner.devices[o].name;
        return inner.addPropertyListener(o, a, std::move(l));
    }
    OSStatus removePropertyListener(AudioObjectID o, const AudioObjectPropertyAddress& a,
                                    const AudioPropertyListenerRef& l) override {
        journal() << "unlisten " + inner.devices[o].name;
        return inner.removePropertyListener(o, a, l);
    }
    FakeAudioHardware& inner;
};

// Notes when a top-level window is shown or hidden: the cover.
class WindowWatcher final : public QObject {
public:
    // Watches events for the whole application and returns false, so every event still reaches its
    // target. Any top-level widget that is shown or hidden is journalled as the cover, so the
    // tests assume the cover is the only window that appears.
    WindowWatcher() { qApp->installEventFilter(this); }
    ~WindowWatcher() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget && widget->isWindow() && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            journal() << (event->type() == QEvent::Show ? "cover shown" : "cover closed");
        return false;
    }
};

class CoreVorloTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDeviceTestAccess::reset();
        // The fixture owns the fake, and the journalling wrapper installed as the service holds a
        // reference to it. TearDown therefore uninstalls the service before resetting the fake.
        fakeAudio = std::make_unique<FakeAudioHardware>();
        hw = fakeAudio.get();
        hw->addDevice(10, test::speaker("speaker"));
        hw->addDevice(11, test::mic("mic1"));
        hw->addDevice(12, test::mic("mic2"));
        hw->defaultOutput = 10;
        hw->defaultInput = 11;
        Service<AudioHardware>::install(std::make_unique<JournalAudio>(*hw));

        journal().clear();
        defaults = test::installFake<UserDefaults, FakeUserDefaults>();
        test::installFake<Clock, test::JournalClock>();
        domains = test::installFake<PreferenceDomains, test::JournalDomains>();
        test::installFake<DistributedNotificationCenter, test::JournalCentre>();
        workspace = test::installFake<Workspace, test::JournalWorkspace>();
        for (const char* name : {"Keynote", "Browser", "Chat"})
            workspace->add(name);
        workspace->frontmost = "Keynote";
        // Keynote is recorded as the last frontmost app, so hiding apps leaves it alone and hides
        // only Browser and Chat.
        lastFrontMostApp() = workspace->frontmostApplication();

        auto* server = test::installFake<WindowServer, FakeWindowServer>();
        // One "Desktop Picture" window whose image, id 7, is 1280 by 800.
        server->windowList = QVariantList{FakeWindowServer::entry("Desktop Picture", 0, 0, 7u)};
        server->images.insert(7, QImage(1280, 800, QImage::Format_RGB32));
        test::installFake<Windows, FakeWindows>();
        strip = Service<ControlStrip>::install(std::make_unique<ControlStrip>());
        // Call values are used directly as indexes into this table, so its order must follow the
        // order of ControlStrip::Call's values.
        strip->onCall = [](ControlStrip::Call call) {
            static const char* names[] = {"strip close-box", "strip add", "strip remove", "strip presence"};
            journal() << names[int(call)];
        };

        UserSettings::resetSharedForTesting();
        HideDesktop::resetSharedForTesting();
        TouchBarController::resetSharedForTesting();
        observer = NotificationCenter::defaultCenter().addObserver("VorloToogle",
                                                                   [] { journal() << "VorloToogle"; });
    }

    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(observer);
        HideDesktop::resetSharedForTesting();
        TouchBarController::resetSharedForTesting();
        UserSettings::resetSharedForTesting();
        lastFrontMostApp().reset();
        AudioDeviceRetry::reset();
        Service<AudioHardware>::uninstall();
        fakeAudio.reset();
        AudioDeviceTestAccess::reset();
    }

    // The process ends without switching off (SIGKILL, a crash, "Quit"): only
    // the settings store is left. The next start stores the flag off first.
    void endRunAbruptly() {
        // Resets the in-memory singletons but leaves the user defaults as they are, just as a
        // killed process would leave them. A real start then stores the flag as off.
        HideDesktop::resetSharedForTesting();
        TouchBarController::resetSharedForTesting();
        UserSettings::resetSharedForTesting();
        AudioDeviceRetry::reset();
        AudioDeviceTestAccess::reset();
        defaults->setBool(false, "vorlo");
    }

    // The speaker unplugged (or the server away, when `serverAway`): gone
    // from the device list, or no answer at all.
    void speakerGone(bool serverAway) {
        if (serverAway) {
            test::serverAway(*hw);
            return;
        }
        // The device is copied before it is erased, so speakerBack can restore it. The speaker is
        // also taken out of the device list, and the default output becomes unknown.
        unplugged = hw->devices.at(10);
        hw->devices.erase(10);
        hw->deviceList.erase(std::find(hw->deviceList.begin(), hw->deviceList.end(), 10u));
        hw->defaultOutput = kAudioObjectUnknown;
    }
    // Plugged in again, brought back muted as the server's device-restore
    // module does, and announced.
    void speakerBack(bool serverAway) {
        if (serverAway) {
            hw->failures.clear();
            hw->serverBack();
            return;
        }
        // The restored speaker comes back muted. A devices-changed notice on the system object
        // then announces it, as a plug-in would.
        unplugged.outputMute = 1;
        hw->addDevice(10, unplugged);
        hw->defaultOutput = 10;
        hw->notify(kAudioObjectSystemObject, {kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                                              kAudioObjectPropertyElementMaster});
    }

    // Reloads the record from the fake defaults on each call, so it shows what is stored and not
    // any in-memory copy.
    ModeRecord stored() const { return ModeRecord::load(); }

    void setOption(const QString& id, bool on) {
        UserSettings::shared().modifyOptions([&](QList<OptionItem>& options) {
            for (OptionItem& o : options)
                if (o.id == id) o.isOn = on;
        });
    }

    // One switch as every caller makes it: flip, then apply. Gives the effects
    // in order; the Do Not Disturb switch's own steps are checked elsewhere
    // and show here only as the state it writes.
    Journal switchMode() {
        journal().clear();
        // Two separate CoreVorlo values are used. They share their state (see
        // ValuesShareTheSameObjects), so these temporaries act on the same settings.
        CoreVorlo().toogle();
        CoreVorlo().execute();
        Journal effects;
        // A Do Not Disturb write becomes one "dnd on" or "dnd off" line. Any other line starting
        // with set, remove, sync, post or sleep is dropped. Sleeps can still be counted in
        // journal() itself.
        static const QRegularExpression dnd("^set \\S+ doNotDisturb bool (true|false)$");
        for (const QString& line : journal()) {
            if (const auto m = dnd.match(line); m.hasMatch())
                effects << (m.captured(1) == "true" ? "dnd on" : "dnd off");
            else if (!line.startsWith("set ") && !line.startsWith("remove ") && !line.startsWith("sync ") &&
                     !line.startsWith("post ") && !line.startsWith("sleep "))
                effects << line;
        }
        return effects;
    }

    WindowWatcher watcher;
    std::unique_ptr<FakeAudioHardware> fakeAudio; // outlives the journal double installed over it
    FakeAudioHardware* hw = nullptr;
    FakeUserDefaults* defaults = nullptr;
    test::JournalDomains* domains = nullptr;
    test::JournalWorkspace* workspace = nullptr;
    ControlStrip* strip = nullptr;
    // -1 marks that no observer has been added yet. SetUp replaces it before any test runs.
    NotificationCenter::Token observer = -1;
    FakeAudioHardware::Device unplugged;
};

// The control-strip steps of switching on, in the order ControlStrip reports them.
const Journal stripLoad = {"strip close-box", "strip add", "strip presence"};
// The listener: once by id on the default input, then once per input device.
const Journal listen = {"listen mic1", "listen mic1", "listen mic2"};
const Journal unlisten = {"unlisten mic1", "unlisten mic1", "unlisten mic2"};
// One mute-off write per microphone, mic1 then mic2.
const Journal unmuteMics = {"mute mic1 0", "mute mic2 0"};

TEST_F(CoreVorloTest, SwitchingOnAppliesEveryOptionInTableOrder) {
    setOption("muteSpeaker", true);
    testing::internal::CaptureStdout();
    // By default the first three options are on. This test also switches on muteSpeaker, which
    // adds its speaker mute after the hidden apps. The strip and the listeners come next, and the
    // VorloToogle post comes last.
    const Journal on = switchMode();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Turn On --------------\n");
    const Journal expected = Journal{"cover shown", "dnd on", "hide Browser", "hide Chat", "mute speaker 1"} +
                             stripLoad + listen + Journal{"VorloToogle"};
    EXPECT_EQ(on, expected);
    EXPECT_TRUE(UserSettings::shared().vorloIsOn());
    EXPECT_TRUE(defaults->boolForKey("vorlo"));
    ASSERT_EQ(strip->visibleItems().size(), 1u);
    EXPECT_EQ(strip->visibleItems()[0]->identifier, "quib.startItem");
}

TEST_F(CoreVorloTest, SwitchingOffUnmutesMicrophonesAfterEveryOption) {
    setOption("muteSpeaker", true);
    switchMode();
    testing::internal::CaptureStdout();
    const Journal off = switchMode();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Turn Off --------------\n");
    // Each option's undo is followed by an unmute of both microphones. changeWallpaper has no
    // effect of its own, so only its unmute pair appears. Keynote is unhidden as well.
    const Journal expected = Journal{"cover closed"} + unmuteMics + // hideDesktop
                             Journal{"dnd off"} + unmuteMics +      // disableNotification
                             Journal{"unhide Keynote", "unhide Browser", "unhide Chat"} +
                             unmuteMics +                             // hideApps
                             Journal{"mute speaker 0"} + unmuteMics + // muteSpeaker
                             unmuteMics +                             // changeWallpaper
                             Journal{"strip remove"} + unlisten + Journal{"VorloToogle"};
    EXPECT_EQ(off, expected);
    // The 400000 us pause is filtered out of switchMode's result, so it is counted in the raw
    // journal instead. It must occur exactly once.
    EXPECT_EQ(journal().count("sleep 400000us"), 1);
    EXPECT_TRUE(strip->visibleItems().empty());
    EXPECT_FALSE(UserSettings::shared().vorloIsOn());
}

TEST_F(CoreVorloTest, EveryOptionOffStillLoadsTheButtonAndUnmutesOncePerOption) {
    for (const char* id :
         {"hideDesktop", "disableNotification", "hideApps", "muteSpeaker", "changeWallpaper"})
        setOption(id, false);
    // Even with no options on, switching on still loads the strip button and the listeners.
    // Switching off still unmutes the microphones once for each of the five options.
    EXPECT_EQ(switchMode(), (stripLoad + listen + Journal{"VorloToogle"}));
    Journal expected;
    for (int i = 0; i < 5; ++i)
        expected += unmuteMics;
    EXPECT_EQ(switchMode(), (expected + Journal{"strip remove"} + unlisten + Journal{"VorloToogle"}));
}

// Switching off undoes what switching on applied, whatever the options say
// by then: the same effects in the same order as with the options untouched.
TEST_F(CoreVorloTest, OptionsChangedWhileOnDoNotChangeWhatSwitchingOffUndoes) {
    setOption("muteSpeaker", true);
    // Switching on then off with the options left as they are gives the reference switch-off. Each
    // case below must reproduce it exactly.
    switchMode();
    const Journal untouched = switchMode();
    struct Case {
        const char* option;
        bool on;
        const char* undone; // the effect that must still be in the switch-off
    };
    const Case cases[] = {
        {"hideDesktop", false, "cover closed"},    {"disableNotification", false, "dnd off"},
        {"hideApps", false, "unhide Browser"},     {"muteSpeaker", false, "mute speaker 0"},
        {"changeWallpaper", true, "cover closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // Each case switches on with muteSpeaker ticked, then changes one option while the mode is
        // on. The option's setting is restored at the end of the case.
        setOption("muteSpeaker", true);
        switchMode();
        setOption(c.option, c.on);
        const Journal off = switchMode();
        EXPECT_TRUE(off.contains(c.undone));
        EXPECT_EQ(off, untouched);
        EXPECT_EQ(hw->devices[10].outputMute, 0u);
        EXPECT_FALSE(domains->values.value("com.apple.notificationcenterui").value("doNotDisturb").toBool());
        EXPECT_TRUE(stored().empty()) << "the record outlived the switch-off";
        setOption(c.option, !c.on);
    }
}

// An option ticked while on was not applied: switching off leaves its part of
// the desktop as the user has it.
TEST_F(CoreVorloTest, OptionTickedWhileOnIsNotUndone) {
    // muteSpeaker is unticked at switch-on, so the speaker is not in the record. Ticking it later
    // must not unmute a speaker the user muted by hand.
    switchMode();                                           // "Mute Speaker" off
    hw->changeMute(10, kAudioObjectPropertyScopeOutput, 1); // the user mutes it by hand
    setOption("muteSpeaker", true);
    const Journal off = switchMode();
    EXPECT_FALSE(off.contains("mute speaker 0"));
    EXPECT_EQ(hw->devices[10].outputMute, 1u);
}

// A headset plugged in while on becomes the default output: the speaker that
// was muted is unmuted, the headset is left alone.
TEST_F(CoreVorloTest, SwitchingOffUnmutesTheSpeakerItMutedNotTheDefaultOfThen) {
    hw->addDevice(13, test::speaker("headset"));
    setOption("muteSpeaker", true);
    switchMode();
    // The record keeps the speaker's UID, not whichever device is the default. Moving the default
    // to the headset therefore leaves the unmute aimed at device 10.
    EXPECT_EQ(stored().speakers, QStringList{"speaker-uid"});
    hw->defaultOutput = 13;
    const Journal off = switchMode();
    EXPECT_TRUE(off.contains("mute speaker 0"));
    EXPECT_FALSE(off.join(',').contains("mute headset"));
    EXPECT_EQ(hw->devices[10].outputMute, 0u);
    EXPECT_EQ(hw->devices[13].outputMute, 0u);
}

// A speaker that is unplugged (or a sound server that is away) at switch-off
// is unmuted once it is back, in this run or the next; until then the record
// keeps it, so no logout and no restart loses the unmute.
TEST_F(CoreVorloTest, SpeakerAwayAtSwitchOffIsUnmutedWhenBack) {
    struct Case {
        const char* name;
        bool serverAway;
        bool nextRun;
    };
    // The speaker either leaves the device list or stops answering altogether. In the next-run
    // cases, the in-memory state is wiped before the speaker returns, so only the stored record
    // can bring about the unmute.
    const Case cases[] = {
        {"unplugged, back in this run", false, false},
        {"unplugged, back in the next run", false, true},
        {"server away, back in this run", true, false},
        {"server away, back in the next run", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hw->changeMute(10, kAudioObjectPropertyScopeOutput, 0);
        setOption("muteSpeaker", true);
        switchMode();
        ASSERT_EQ(hw->devices.at(10).outputMute, 1u);
        speakerGone(c.serverAway);
        testing::internal::CaptureStdout();
        switchMode();
        testing::internal::GetCapturedStdout();
        // Switch-off has run, so the record is no longer marked switched on, but the speaker it
        // could not reach stays listed in it.
        EXPECT_EQ(stored().speakers, QStringList{"speaker-uid"});
        EXPECT_FALSE(stored().switchedOn);

        if (c.nextRun) endRunAbruptly();
        journal().clear();
        testing::internal::CaptureStdout();
        speakerBack(c.serverAway);
        if (c.nextRun) {
            EXPECT_TRUE(CoreVorlo::undoLeftOverRecord());
        }
        // No "Undoing" line is expected, because switch-off did run before the restart.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the run did switch off";
        EXPECT_TRUE(journal().contains("mute speaker 0"));
        EXPECT_EQ(hw->devices.at(10).outputMute, 0u);
        EXPECT_TRUE(stored().empty());
        EXPECT_FALSE(defaults->values.contains(ModeRecord::key()));
        // Clears the retry state and the settings between cases, so the next case starts without a
        // pending retry.
        AudioDeviceRetry::reset();
        UserSettings::resetSharedForTesting();
    }
}

// Switching on stores the record in the settings store, beside the flag, so
// that a run killed with the mode on is undone at the next start.
TEST_F(CoreVorloTest, ModeLeftOnByAKilledRunIsUndoneAtTheNextStart) {
    setOption("muteSpeaker", true);
    switchMode();
    const ModeRecord record = stored();
    EXPECT_TRUE(record.switchedOn);
    // The record lists only the options that were applied. Its windows are those of Browser and
    // Chat; Keynote stays out because it was frontmost.
    EXPECT_EQ(record.options, (QStringList{"hideDesktop", "disableNotification", "hideApps", "muteSpeaker"}));
    EXPECT_EQ(record.speakers, QStringList{"speaker-uid"});
    EXPECT_EQ(record.windows, (std::vector<std::uint32_t>{102, 103})) << "Browser and Chat, not Keynote";
    EXPECT_TRUE(defaults->boolForKey("vorlo"));

    // Simulates a killed run: only the stored record and the "vorlo" flag, now off, are left.
    endRunAbruptly();
    journal().clear();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(CoreVorlo::undoLeftOverRecord());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Undoing the presentation mode that the previous run left on\n");
    Journal effects;
    // Keeps only the undo lines of interest: Do Not Disturb is switched off first, then the
    // windows are unhidden by id, and the speaker is unmuted last.
    for (const QString& line : journal())
        if (line == "set com.apple.notificationcenterui doNotDisturb bool false" ||
            line.startsWith("unhide") || line.startsWith("mute "))
            effects << line;
    EXPECT_EQ(effects, (Journal{"set com.apple.notificationcenterui doNotDisturb bool false",
                                "unhide windows 102,103", "mute speaker 0"}));
    EXPECT_EQ(hw->devices[10].outputMute, 0u);
    EXPECT_TRUE(stored().empty());

    // Undone once: a start after that finds nothing.
    journal().clear();
    EXPECT_FALSE(CoreVorlo::undoLeftOverRecord());
    EXPECT_TRUE(journal().isEmpty());
}

// One settings file, two displays with a run each: a start on one leaves the
// mode of the other alone, and its own record is its own.
TEST_F(CoreVorloTest, AStartOnAnotherDisplayLeavesThisDisplaysModeAlone) {
    const QByteArray display = qgetenv("DISPLAY");
    // The record key carries the DISPLAY value as a suffix, so ":7" stores "vorloRecord:7". A
    // start under ":8" finds no record of its own and leaves the speaker muted.
    qputenv("DISPLAY", ":7");
    setOption("muteSpeaker", true);
    switchMode();
    EXPECT_TRUE(defaults->values.contains("vorloRecord:7"));

    qputenv("DISPLAY", ":8");
    endRunAbruptly();
    journal().clear();
    EXPECT_FALSE(CoreVorlo::undoLeftOverRecord());
    EXPECT_TRUE(journal().isEmpty());
    EXPECT_EQ(hw->devices[10].outputMute, 1u);

    qputenv("DISPLAY", ":7");
    EXPECT_TRUE(CoreVorlo::undoLeftOverRecord());
    EXPECT_EQ(hw->devices[10].outputMute, 0u);
    // Restores DISPLAY as it was, including unsetting it if it was unset before.
    if (display.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", display);
}

// A record in the store that is not the program's own shape undoes what it
// can read and nothing else.
TEST_F(CoreVorloTest, DamagedRecordIsReadAsFarAsItGoes) {
    // Only what can be read is kept. From options, only the string stays. From windows, only 5.0
    // stays, as 5; "x", -1 and 1e12, which is beyond the 32-bit range, are dropped. speakers holds
    // a single string rather than a list, so it reads as empty. Even so, the record counts as
    // switched on.
    defaults->preset(ModeRecord::key(), QVariantMap{{"options", QVariantList{"hideApps", 7, QVariant()}},
                                                    {"windows", QVariantList{"x", -1, 5.0, 1e12}},
                                                    {"speakers", "speaker-uid"}});
    const ModeRecord record = stored();
    EXPECT_TRUE(record.switchedOn);
    EXPECT_EQ(record.options, QStringList{"hideApps"});
    EXPECT_EQ(record.windows, std::vector<std::uint32_t>{5});
    EXPECT_TRUE(record.speakers.isEmpty());
    // A stored value that is not a map at all reads as an empty record.
    defaults->preset(ModeRecord::key(), QVariant(true));
    EXPECT_TRUE(stored().empty());
}

TEST_F(CoreVorloTest, WallpaperChoiceReachesTheCoverOnlyWithTheCoverOption) {
    struct Case {
        const char* name;
        bool hideDesktop;
        bool changeWallpaper;
        bool dropWallpaperOption;
        std::optional<bool> expected;
    };
    // With the cover on, the wallpaper choice is handed over as on or off. When the wallpaper
    // option is missing from the list, it is handed over as unset. With the cover off, the
    // controller is left in its initial state and windowHide stays empty.
    const Case cases[] = {
        {"wallpaper on", true, true, false, true},
        {"wallpaper off", true, false, false, false},
        {"no wallpaper option", true, false, true, std::nullopt},
        {"cover off: controller untouched", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HideDesktop::resetSharedForTesting();
        UserSettings::resetSharedForTesting();
        setOption("hideDesktop", c.hideDesktop);
        setOption("changeWallpaper", c.changeWallpaper);
        if (c.dropWallpaperOption)
            UserSettings::shared().modifyOptions([](QList<OptionItem>& options) { options.removeLast(); });
        switchMode();
        EXPECT_EQ(HideDesktop::shared().changeWallpaper, c.expected);
        EXPECT_EQ(HideDesktop::shared().windowHide.has_value(), c.hideDesktop);
        // Switches the mode back off, so the next case starts with it off.
        switchMode();
    }
}

TEST_F(CoreVorloTest, SwitchingOffUnmutesMicrophonesMutedBeforeTheMode) {
    // Both microphones are muted before the mode is switched on. A switch-on and switch-off round
    // trip unmutes them anyway.
    hw->changeMute(11, kAudioObjectPropertyScopeInput, 1);
    hw->changeMute(12, kAudioObjectPropertyScopeInput, 1);
    switchMode();
    switchMode();
    EXPECT_EQ(hw->devices[11].inputMute, 0u);
    EXPECT_EQ(hw->devices[12].inputMute, 0u);
}

TEST_F(CoreVorloTest, ToogleAloneChangesOnlyTheFlag) {
    journal().clear();
    // Only the flag changes: no journalled effect happens until execute is called.
    CoreVorlo().toogle();
    EXPECT_TRUE(journal().isEmpty());
    EXPECT_TRUE(UserSettings::shared().vorloIsOn());
    CoreVorlo().toogle();
    EXPECT_FALSE(UserSettings::shared().vorloIsOn());
    EXPECT_TRUE(journal().isEmpty());
}

TEST_F(CoreVorloTest, ValuesShareTheSameObjects) {
    CoreVorlo a;
    CoreVorlo b;
    EXPECT_EQ(&a.settings, &b.settings);
    EXPECT_EQ(&a.hideDesktop, &b.hideDesktop);
}

} // namespace
