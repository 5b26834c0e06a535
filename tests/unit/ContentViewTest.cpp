/*
 * Tests the popover's content view by driving it with synthesized mouse presses and releases and
 * by inspecting images it renders. The fixture installs a fake for every platform service, resets
 * the shared singletons and switches every option off. It then points the current application
 * delegate and a "VorloToogle" observer at one QStringList journal, so each test compares the
 * popover's effects in the order they happened. Timing runs on a fake clock, so delays such as the
 * main switch's 230 ms are stepped exactly. The tests cover the switch's delay and debouncing, its
 * knob animation, option rows, layout paddings and the update banner.
 */
#include "ContentView.h"

#include "ApplicationDelegate.h"
#include "Constants.h"
#include "Core/HideDesktop.h"
#include "CustomStyles/CustomToogleStyle.h"
#include "TouchBar.h"
#include "VersionUpdate.h"
#include "platform/clock/FakeClock.h"
#include "platform/controlstrip/ControlStrip.h"
#include "platform/distnotify/FakeDistributedNotificationCenter.h"
#include "platform/feed/FakeFeedTransport.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/prefdomains/FakePreferenceDomains.h"
#include "platform/userdefaults/FakeUserDefaults.h"
#include "platform/windows/FakeWindows.h"
#include "platform/windowserver/FakeWindowServer.h"
#include "platform/workspace/FakeWorkspace.h"
#include "support/FakeAudio.h"
#include "support/ImageProbe.h"
#include "support/RecordingBundle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace {

using namespace platform;
using namespace std::chrono_literals;

// The popover's host as the view sees it, writing into the test's journal.
class JournalDelegate final : public ApplicationDelegate {
public:
    // Keeps a reference to the fixture's journal. In the fixture, journal is declared before
    // delegate, so the list is built before the delegate binds to it.
    explicit JournalDelegate(QStringList& journal) : journal(journal) {}
    void closePopover() override { journal << "close popover"; }
    void openPreferenceWindow() override { journal << "open preferences"; }
    QStringList& journal;
};

// The tests use these values as indexes into the settings' option list and into optionFrame. They
// assume the settings keep their options in this order, which
// RowsKeepTheirPlacesAndSizesWhateverTheirState checks through the label keys.
enum Option { hideDesktop, disableNotification, hideApps, muteSpeaker, changeWallpaper };

// A view over the shared settings with every service faked; every option is
// off, so applying the mode touches only the fakes.
class ContentViewTest : public ::testing::Test {
protected:
    // Each fake goes in before the shared singletons are reset, and the view is built last, over
    // the reset settings and the fixture's VersionObserver.
    void SetUp() override {
        AudioDeviceTestAccess::reset();
        auto* audio = test::installFake<AudioHardware, FakeAudioHardware>();
        // A single microphone, id 11, is installed as the default input.
        audio->addDevice(11, test::mic("mic"));
        audio->defaultInput = 11;
        defaults = test::installFake<UserDefaults, FakeUserDefaults>();
        clock = test::installFake<Clock, FakeClock>();
        test::installFake<PreferenceDomains, FakePreferenceDomains>();
        test::installFake<DistributedNotificationCenter, FakeDistributedNotificationCenter>();
        workspace = test::installFake<Workspace, FakeWorkspace>();
        test::installFake<WindowServer, FakeWindowServer>();
        test::installFake<Windows, FakeWindows>();
        Service<ControlStrip>::install(std::make_unique<ControlStrip>());
        bundle = test::installFake<Bundle, test::RecordingBundle>();
        UserSettings::resetSharedForTesting();
        HideDesktop::resetSharedForTesting();
        TouchBarController::resetSharedForTesting();

        UserSettings::shared().modifyOptions([](QList<OptionItem>& options) {
            for (OptionItem& option : options)
                option.isOn = false;
        });
        // With this delegate current, closePopover and openPreferenceWindow land in the journal as
        // "close popover" and "open preferences". Each post of "VorloToogle" adds "execute".
        ApplicationDelegate::setCurrent(&delegate);
        observer =
            NotificationCenter::defaultCenter().addObserver("VorloToogle", [this] { journal << "execute"; });

        view = std::make_unique<ContentView>(UserSettings::shared(), version);
        // A white window with black text. The pixel checks rely on this: they treat dark pixels
        // (lightness below 128) as label ink.
        QPalette light = view->palette();
        light.setColor(QPalette::Window, Qt::white);
        light.setColor(QPalette::WindowText, Qt::black);
        view->setPalette(light);
        fit();
    }
    // The view goes first, while its delegate and the observer still exist. The rest is then
    // undone in roughly the reverse order of SetUp.
    void TearDown() override {
        view.reset();
        NotificationCenter::defaultCenter().removeObserver(observer);
        ApplicationDelegate::setCurrent(nullptr);
        TouchBarController::resetSharedForTesting();
        HideDesktop::resetSharedForTesting();
        UserSettings::resetSharedForTesting();
        AudioDeviceTestAccess::reset();
    }

    // Call this again after anything that changes the size hint, such as the banner appearing or
    // going.
    void fit() { view->resize(int(Constants::windowSize), view->sizeHint().height()); }

    // A real press and release, as the popover delivers them.
    void click(QPointF at) { click(*view, at); }
    // The press carries LeftButton in its buttons and the release carries NoButton, which matches
    // Qt's button state after a release. Each event goes straight to the view through sendEvent,
    // so it is handled before the call returns.
    static void click(ContentView& on, QPointF at) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, on.mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(&on, &event);
        }
    }
    void tapMainSwitch() { click(view->mainSwitchFrame().center()); }
    void tapOption(int index) {
        // The empty middle of the row, between the name and the mark.
        const QRectF row = view->optionFrame(index);
        click(QPointF(row.left() + 274, row.center().y()));
    }

    QImage render() {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        view->render(&image);
        return image;
    }

    // Reads the shared settings rather than the view, so a check sees the stored state and not
    // what was drawn.
    bool isOn(int index) { return UserSettings::shared().options().at(index).isOn; }

    FakeUserDefaults* defaults = nullptr;
    FakeClock* clock = nullptr;
    FakeWorkspace* workspace = nullptr;
    test::RecordingBundle* bundle = nullptr;
    VersionObserver version;
    QStringList journal;
    JournalDelegate delegate{journal};
    NotificationCenter::Token observer = 0;
    std::unique_ptr<ContentView> view;
};

// The main switch ----------------------------------------------------------------

TEST_F(ContentViewTest, MainSwitchFlipsAtOnceThenClosesAndAppliesAfterTheDelay) {
    // The first pass switches on and the second switches off. Both the settings flag and the
    // "vorlo" default change on the tap itself. At 229 ms nothing has run yet. At 230 ms the
    // popover closes first and only then is the mode applied.
    for (bool expected : {true, false}) {
        SCOPED_TRACE(expected);
        tapMainSwitch();
        EXPECT_EQ(UserSettings::shared().vorloIsOn(), expected);
        EXPECT_EQ(defaults->values.value("vorlo"), QVariant(expected));
        clock->advance(229ms);
        EXPECT_TRUE(journal.isEmpty()) << journal.join(", ").toStdString();
        clock->advance(1ms);
        EXPECT_EQ(journal, (QStringList{"close popover", "execute"}));
        journal.clear();
    }
}

// Taps 100 ms apart each restart the 230 ms delay. An odd number of taps leaves the mode on and an
// even number leaves it off. For example, after 3 taps the final state is on, so the journal gets
// "close popover" then "execute". After 2 taps the state is back to off, so only "close popover"
// appears.
TEST_F(ContentViewTest, TapsWithinTheDelayMakeOneRequestForTheFinalState) {
    struct Case {
        int taps;
        QStringList effects; // after the last tap's delay
        bool on;
    };
    for (const Case& c : {Case{2, {"close popover"}, false}, Case{3, {"close popover", "execute"}, true},
                          Case{4, {"close popover"}, false}}) {
        SCOPED_TRACE(c.taps);
        for (int i = 0; i < c.taps; ++i) {
            tapMainSwitch();
            clock->advance(100ms);
        }
        EXPECT_TRUE(journal.isEmpty()) << "a step ran before the last tap's delay";
        // The loop's last 100 ms plus these 130 ms add up to the 230 ms delay after the last tap.
        clock->advance(130ms);
        EXPECT_EQ(journal, c.effects);
        EXPECT_EQ(UserSettings::shared().vorloIsOn(), c.on);
        // A further second with no change shows that each earlier tap's pending step was cancelled
        // rather than merely postponed.
        clock->advance(1000ms);
        EXPECT_EQ(journal, c.effects) << "an earlier tap's step acted as well";
        journal.clear();
        // Switches back to off and waits out the delay, so the next case starts from off with an
        // empty journal.
        if (c.on) {
            tapMainSwitch(); // back to off for the next case
            clock->advance(230ms);
            journal.clear();
        }
    }
}

TEST_F(ContentViewTest, MainSwitchSlidesOverTheAnimationAndShowsOutsideChangesAtOnce) {
    const CustomToogleStyle style;
    const QRectF frame = view->mainSwitchFrame();
    // Finds the left edge of the near-white pixels inside the switch box. On the dark window, that
    // is the knob.
    auto knobLeft = [&] {
        const QImage image = render();
        const QRect box = test::boundingBox(image, style.switchBox(frame).toRect(), [](QColor c) {
            return c.red() > 250 && c.green() > 250 && c.blue() > 250;
        });
        return box.left();
    };
    // Only the knob is white on the gray track; the popover is made dark.
    QPalette dark = view->palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    view->setPalette(dark);
    const int offLeft = knobLeft();
    EXPECT_NEAR(offLeft, style.switchBox(frame).left(), 1);

    // The knob travels 28 points over a 200 ms animation. Pausing it at 100 ms means a progress of
    // 0.5. Under ease-out the eased value there is above 0.6, so the knob sits more than 14 points
    // along.
    tapMainSwitch();
    auto* animation = view->findChild<QVariantAnimation*>();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 200);
    animation->pause();
    animation->setCurrentTime(100);
    const qreal eased = animation->easingCurve().valueForProgress(0.5);
    EXPECT_GT(eased, 0.6) << "ease-out runs ahead of linear at half time";
    EXPECT_NEAR(knobLeft(), offLeft + 28 * eased, 1);
    animation->setCurrentTime(200);
    EXPECT_NEAR(knobLeft(), offLeft + 28, 1);

    // A switch made elsewhere, without animation, shows at once, even while
    // the view's own animation is under way.
    animation->setCurrentTime(50);
    UserSettings::shared().setVorloIsOn(false);
    EXPECT_NEAR(knobLeft(), offLeft, 1);
    UserSettings::shared().setVorloIsOn(true);
    EXPECT_NEAR(knobLeft(), offLeft + 28, 1);
}

TEST_F(ContentViewTest, CrispAtDevicePixelRatioTwo) {
    // Switching hideApps on makes that row draw its check mark, so the mark's artwork is
    // requested.
    UserSettings::shared().modifyOptions([](QList<OptionItem>& options) { options[hideApps].isOn = true; });
    QPalette dark = view->palette(); // only the knob is white
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, Qt::white);
    view->setPalette(dark);
    // The image has twice the view's size in pixels with a device pixel ratio of 2. The checks
    // below count device pixels, so the knob's 70 pixels are 35 points.
    QImage image(view->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    view->render(&image);
    // The mark from the artwork drawn at 32 x 24 pixels, the knob 70 pixels across.
    EXPECT_EQ(bundle->requestsFor("check"), QList<QSize>{QSize(32, 24)});
    const QRect knob = CustomToogleStyle().knobFrame(view->mainSwitchFrame(), 0).toRect();
    // The search area is the knob's frame in device pixels, grown by 4 pixels on each side so that
    // the whole white disc falls inside it.
    const QRect white =
        test::boundingBox(image, QRect(knob.topLeft() * 2 - QPoint(4, 4), knob.size() * 2 + QSize(8, 8)),
                          [](QColor c) { return c.lightness() > 250; });
    EXPECT_NEAR(white.width(), 70, 1);
}

// Options --------------------------------------------------------------------

TEST_F(ContentViewTest, ChangeWallpaperSwitchedOnWithoutAChosenWallpaperOpensThePreferences) {
    struct Case {
        const char* name;
        int option;
        bool startOn;
        QVariant wallpaperFile; // invalid: absent
        bool opens;
    };
    // An invalid wallpaperFile means the wallpaper default is removed and not preset. The
    // preferences open only when changeWallpaper goes from off to on and the default is absent or
    // false.
    const Case cases[] = {
        {"on, flag absent", changeWallpaper, false, QVariant(), true},
        {"on, flag false", changeWallpaper, false, QVariant(false), true},
        {"on, flag true", changeWallpaper, false, QVariant(true), false},
        {"off, flag absent", changeWallpaper, true, QVariant(), false},
        {"another option", muteSpeaker, false, QVariant(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserSettings::shared().modifyOptions(
            [&](QList<OptionItem>& options) { options[c.option].isOn = c.startOn; });
        // Each case clears the key first, so a value preset by an earlier case cannot carry over.
        defaults->values.remove(Constants::userDefaultWallpaper());
        if (c.wallpaperFile.isValid()) defaults->preset(Constants::userDefaultWallpaper(), c.wallpaperFile);
        journal.clear();

        tapOption(c.option);
        EXPECT_EQ(isOn(c.option), !c.startOn) << "the tap did not flip the option once";
        EXPECT_EQ(defaults->values.value(UserSettings::shared().options().at(c.option).id),
                  QVariant(!c.startOn));
        EXPECT_EQ(journal, c.opens ? QStringList{"open preferences"} : QStringList{});
        // Unlike the main switch, an option tap writes its default at once and leaves no timer on
        // the fake clock.
        EXPECT_EQ(clock->pending(), 0u) << "an option tap schedules nothing";
    }
}

TEST_F(ContentViewTest, RowsKeepTheirPlacesAndSizesWhateverTheirState) {
    // The frames are recorded while every option is off and then compared after all five rows have
    // been tapped on.
    QList<QRectF> off;
    for (int i = 0; i < 5; ++i)
        off << view->optionFrame(i);
    for (int i = 0; i < 5; ++i)
        tapOption(i);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(isOn(i)) << i;
        EXPECT_EQ(view->optionFrame(i), off.at(i)) << i;
    }
    // Labels go through the localisation table, in table order.
    const QStringList names{"Hide desktop icons", "Disable notification", "Hide active apps", "Mute Speaker",
                            "Change Wallpaper"};
    // Only the lookups made by this render count. The prefix filter drops any other key, and
    // removeDuplicates allows each label to be asked for more than once.
    bundle->keys.clear();
    render();
    QStringList asked =
        bundle->keys.filter(QRegularExpression("^(Presentation mode|Hide|Disable|Mute|Change)"));
    asked.removeDuplicates();
    EXPECT_EQ(asked, QStringList{"Presentation mode"} + names);
}

// Layout -----------------------------------------------------------------------

// With the fonts the scripts install (DejaVu Sans is wider than the 200-point
// frame at 22) the label steps down rather than wrapping onto a second line.
TEST_F(ContentViewTest, PresentationModeStaysOnOneLineInItsFrame) {
    const QImage image = render();
    const QRectF main = view->mainSwitchFrame();
    // The label's frame starts at the switch's left edge, is labelWidth wide and has the switch's
    // height. It is clipped to the image so that the pixel scan stays inside it.
    const QRect labelFrame = QRectF(main.left(), main.top(), CustomToogleStyle::labelWidth, main.height())
                                 .toAlignedRect()
                                 .intersected(image.rect());
    const QRect ink = test::boundingBox(image, labelFrame, [](QColor p) { return p.lightness() < 128; });
    ASSERT_FALSE(ink.isEmpty()) << "no label drawn";
    QFont full = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    full.setPixelSize(22);
    // Two lines of 22-pixel text would be at least one line spacing high. An ink height below
    // three quarters of the ascent would mean the font was made much smaller than needed.
    EXPECT_LT(ink.height(), QFontMetrics(full).lineSpacing())
        << "the label takes more than one line: " << ink.height() << " px high";
    EXPECT_GE(ink.height(), QFontMetrics(full).ascent() * 3 / 4) << "stepped down too far";
    // Nothing of it spills out of the frame either.
    const QRect beyond(labelFrame.right() + 1, labelFrame.top(), 8, labelFrame.height());
    EXPECT_TRUE(test::boundingBox(image, beyond, [](QColor p) { return p.lightness() < 128; }).isEmpty());
}

TEST_F(ContentViewTest, PaddingsAroundTheSwitchTheDividerAndTheOptions) {
    // With loading finished and isUpdated still false, the banner shows. fit() must then run
    // again, because the banner changes the size hint.
    version.setLoading(false); // the banner too
    fit();
    const QRectF main = view->mainSwitchFrame(), divider = view->dividerFrame();
    EXPECT_EQ(main.left(), 20);
    EXPECT_NEAR(main.top(), 20, 0.5) << "less than a point left over to centre in";
    EXPECT_EQ(main.width(), 300);
    EXPECT_GE(main.height(), 35);
    // The bottom padding of 20 / 2.3 (about 8.70) plus 8 puts the divider about 16.70 below the
    // switch.
    EXPECT_NEAR(divider.top() - main.bottom(), 20 / 2.3 + 8, 1e-9)
        << "the switch's bottom padding is 20 / 2.3";
    EXPECT_EQ(divider.width(), Constants::windowSize);

    const QRectF first = view->optionFrame(0), last = view->optionFrame(4);
    EXPECT_NEAR(first.top() - divider.bottom(), 8 + 20, 1e-9);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(view->optionFrame(i).left(), 20);
        EXPECT_EQ(view->optionFrame(i).width(), Constants::width);
    }
    EXPECT_NEAR(view->optionFrame(1).top() - first.bottom(), 8, 1e-9);

    // The banner spans the popover and rises 15 points into the options' padding.
    const auto banner = view->bannerFrame();
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->left(), 0);
    EXPECT_EQ(banner->width(), Constants::windowSize);
    // The last row's 20 of padding plus the 8 of spacing, less the banner's 15-point rise, leaves
    // the banner's top 13 below the last row.
    EXPECT_NEAR(banner->top() - last.bottom(), 20 + 8 - 15, 1e-9);
    EXPECT_NEAR(banner->bottom(), view->height(), 1);

    // In a taller popover the content sits in the middle.
    view->resize(340, view->sizeHint().height() + 100);
    EXPECT_NEAR(view->mainSwitchFrame().top(), 70, 1);
}

// The update banner ------------------------------------------------------------

TEST_F(ContentViewTest, BannerShowsOnlyWhenTheCheckFoundANewerVersion) {
    struct Case {
        const char* name;
        bool loading, isUpdated, shows;
    };
    // The banner shows only when the check has finished (loading false) and has found a newer
    // version (isUpdated false). Every other combination hides it.
    for (const Case& c :
         {Case{"checking", true, false, false}, Case{"up to date or unreadable", false, true, false},
          Case{"no data", true, true, false}, Case{"newer version", false, false, true}}) {
        SCOPED_TRACE(c.name);
        version.setLoading(c.loading);
        version.setIsUpdated(c.isUpdated);
        fit();
        EXPECT_EQ(view->bannerFrame().has_value(), c.shows);
        const QImage image = render();
        // Pixels within 2 of the banner colour count as banner. When it shows, it must fill the
        // whole 340-pixel width.
        const QRect blue = test::boundingBox(
            image, image.rect(), [](QColor p) { return test::nearColour(p, InAppAlert::colour(), 2); });
        EXPECT_EQ(!blue.isEmpty(), c.shows);
        if (c.shows) {
            EXPECT_EQ(blue.width(), 340);
        }
    }
    // The first code point lies above 0xFFFF, so the test reads it through toUcs4 rather than as
    // the first QChar. The 46 checked is a count of UTF-8 bytes, not of characters.
    const QByteArray message = ContentView::updateMessage().toUtf8();
    EXPECT_EQ(message.size(), 46);
    EXPECT_EQ(ContentView::updateMessage().toUcs4().first(), 0x1F389u);
}

TEST_F(ContentViewTest, BannerOpensTheChangelogOnEveryTapAndStays) {
    version.setLoading(false);
    fit();
    const auto banner = view->bannerFrame();
    ASSERT_TRUE(banner);
    // Its top edge lies over the options' padding; a tap there is the banner's.
    click(QPointF(170, banner->top() + 2));
    workspace->openResult = false; // a failure changes nothing
    click(banner->center());
    EXPECT_EQ(workspace->opened, (std::vector<QUrl>{Links::versionPage(), Links::versionPage()}));
    EXPECT_TRUE(view->bannerFrame());
    EXPECT_TRUE(journal.isEmpty()) << "the banner closed the popover itself";
    EXPECT_EQ(Links::versionPage().path(), "/changelog");
}

// What the feed names under "url", relative or another site, never changes
// where the banner leads.
TEST_F(ContentViewTest, BannerOfANewerFeedVersionOpensTheChangelogWhateverTheFeedsUrl) {
    // This fake transport is not part of the fixture, so it is uninstalled at the end of the test.
    auto* transport = test::installFake<FeedTransport, FakeFeedTransport>();
    for (const char* reply : {R"({"version":"999.0","url":"/changelog"})",
                              R"({"version":"999.0","url":"https://elsewhere.example/notes"})"}) {
        SCOPED_TRACE(reply);
        // A fresh VersionObserver and view are built for each reply, so no earlier check's result
        // carries over.
        VersionObserver checker;
        ContentView fromFeed(UserSettings::shared(), checker);
        checker.checkVersion();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(transport->answer(QByteArray(reply)));
        // Delivers the answered reply. The captured output must start with "Version outdate ":
        // rfind from position 0 returns 0 only for a prefix.
        QCoreApplication::processEvents();
        EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Version outdate ", 0), 0u);
        // The banner appears only after the reply has arrived, so the size is taken from the size
        // hint at that point.
        fromFeed.resize(int(Constants::windowSize), fromFeed.sizeHint().height());
        const auto banner = fromFeed.bannerFrame();
        ASSERT_TRUE(banner) << "no banner for a newer version";
        workspace->opened.clear();
        click(fromFeed, banner->center());
        EXPECT_EQ(workspace->opened, std::vector<QUrl>{Links::versionPage()});
    }
    Service<FeedTransport>::uninstall();
}

TEST_F(ContentViewTest, AMissingDelegateIsReportedAndNothingElseIsLost) {
    // With no delegate, "close popover" has nowhere to go. The option still flips, and the mode is
    // still applied after the 230 ms delay.
    ApplicationDelegate::setCurrent(nullptr);
    tapOption(changeWallpaper);
    EXPECT_TRUE(isOn(changeWallpaper));
    tapMainSwitch();
    clock->advance(230ms);
    EXPECT_EQ(journal, QStringList{"execute"}) << "the mode must still be applied";
}

} // namespace
