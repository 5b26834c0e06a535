#include "Core/CoreVorlo.h"

#include "Core/HideApps.h"
#include "Core/HideDesktop.h"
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
        lastFrontMostApp() = workspace->frontmostApplication();

        auto* server = test::installFake<WindowServer, FakeWindowServer>();
        server->windowList = QVariantList{FakeWindowServer::entry("Desktop Picture", 0, 0, 7u)};
        server->images.insert(7, QImage(1280, 800, QImage::Format_RGB32));
        test::installFake<Windows, FakeWindows>();
        strip = Service<ControlStrip>::install(std::make_unique<ControlStrip>());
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
        Service<AudioHardware>::uninstall();
        fakeAudio.reset();
        AudioDeviceTestAccess::reset();
    }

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
        CoreVorlo().toogle();
        CoreVorlo().execute();
        Journal effects;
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
    NotificationCenter::Token observer = -1;
};

const Journal stripLoad = {"strip close-box", "strip add", "strip presence"};
// The listener: once by id on the default input, then once per input device.
const Journal listen = {"listen mic1", "listen mic1", "listen mic2"};
const Journal unlisten = {"unlisten mic1", "unlisten mic1", "unlisten mic2"};
const Journal unmuteMics = {"mute mic1 0", "mute mic2 0"};

TEST_F(CoreVorloTest, SwitchingOnAppliesEveryOptionInTableOrder) {
    setOption("muteSpeaker", true);
    testing::internal::CaptureStdout();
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
    const Journal expected = Journal{"cover closed"} + unmuteMics + // hideDesktop
                             Journal{"dnd off"} + unmuteMics +      // disableNotification
                             Journal{"unhide Keynote", "unhide Browser", "unhide Chat"} +
                             unmuteMics +                             // hideApps
                             Journal{"mute speaker 0"} + unmuteMics + // muteSpeaker
                             unmuteMics +                             // changeWallpaper
                             Journal{"strip remove"} + unlisten + Journal{"VorloToogle"};
    EXPECT_EQ(off, expected);
    EXPECT_EQ(journal().count("sleep 400000us"), 1);
    EXPECT_TRUE(strip->visibleItems().empty());
    EXPECT_FALSE(UserSettings::shared().vorloIsOn());
}

TEST_F(CoreVorloTest, EveryOptionOffStillLoadsTheButtonAndUnmutesOncePerOption) {
    for (const char* id :
         {"hideDesktop", "disableNotification", "hideApps", "muteSpeaker", "changeWallpaper"})
        setOption(id, false);
    EXPECT_EQ(switchMode(), (stripLoad + listen + Journal{"VorloToogle"}));
    Journal expected;
    for (int i = 0; i < 5; ++i)
        expected += unmuteMics;
    EXPECT_EQ(switchMode(), (expected + Journal{"strip remove"} + unlisten + Journal{"VorloToogle"}));
}

TEST_F(CoreVorloTest, OptionsChangedWhileOnDecideWhatSwitchingOffUndoes) {
    setOption("muteSpeaker", true);
    switchMode(); // cover, Do Not Disturb, hidden apps, muted speaker
    for (const char* id : {"hideDesktop", "hideApps", "disableNotification", "muteSpeaker"})
        setOption(id, false);
    const Journal off = switchMode();
    EXPECT_FALSE(off.contains("mute speaker 0"));
    EXPECT_EQ(hw->devices[10].outputMute, 1u) << "the speaker stays muted";
    EXPECT_TRUE(off.contains("cover closed")) << "the cover closes whatever its option says now";
    EXPECT_FALSE(off.contains("dnd off"));
    EXPECT_FALSE(off.join(',').contains("unhide")) << "the hidden applications stay hidden";
    EXPECT_TRUE(domains->values.value("com.apple.notificationcenterui").value("doNotDisturb").toBool());
}

TEST_F(CoreVorloTest, WallpaperChoiceReachesTheCoverOnlyWithTheCoverOption) {
    struct Case {
        const char* name;
        bool hideDesktop;
        bool changeWallpaper;
        bool dropWallpaperOption;
        std::optional<bool> expected;
    };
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
        switchMode();
    }
}

TEST_F(CoreVorloTest, SwitchingOffUnmutesMicrophonesMutedBeforeTheMode) {
    hw->changeMute(11, kAudioObjectPropertyScopeInput, 1);
    hw->changeMute(12, kAudioObjectPropertyScopeInput, 1);
    switchMode();
    switchMode();
    EXPECT_EQ(hw->devices[11].inputMute, 0u);
    EXPECT_EQ(hw->devices[12].inputMute, 0u);
}

TEST_F(CoreVorloTest, ToogleAloneChangesOnlyTheFlag) {
    journal().clear();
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
