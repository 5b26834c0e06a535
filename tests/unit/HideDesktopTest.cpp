/*
 * Tests the HideDesktop facility, which covers the desktop with a CoverWindow when switched on.
 * The cover gets a wallpaper path only when changeWallpaper is true, the stored wallpaper flag is
 * set and wallpaper.png exists in Documents. HOME is pointed at a temporary directory so that
 * Documents lookup lands inside it, and fake user defaults, window server and windows are
 * installed before the shared facility is reset. The path is fixed at switch-on, a second
 * switch-on replaces the cover, switching off closes it once, and no cover is made where no window
 * can stay below the others.
 */
#include "Core/HideDesktop.h"

#include "Constants.h"
#include "platform/userdefaults/FakeUserDefaults.h"
#include "platform/windows/FakeWindows.h"
#include "platform/windowserver/FakeWindowServer.h"
#include "support/Fakes.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Counts the close requests a window receives.
class CloseCounter : public QObject {
public:
    // The filter is installed by the constructor; counting a close returns false so the close
    // still goes ahead.
    explicit CloseCounter(QWidget* window) { window->installEventFilter(this); }
    int closes = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) ++closes;
        return false;
    }
};

// Counts reads of the user defaults, to see whether the wallpaper lookup ran.
class CountingDefaults final : public platform::UserDefaults {
public:
    // Every read is counted; reads is mutable because objectForKey is const.
    QVariant objectForKey(const QString& key) const override {
        ++reads;
        return values.value(key);
    }
    void setObject(const QVariant& value, const QString& key) override { values.insert(key, value); }
    void removeObjectForKey(const QString& key) override { values.remove(key); }
    QVariantMap values;
    mutable int reads = 0;
};

class HideDesktopTest : public ::testing::Test {
protected:
    // XDG_CONFIG_HOME is unset so the Documents lookup cannot follow a configuration outside the
    // temporary home; the assertion checks that it landed inside.
    void SetUp() override {
        // The Documents folder of a home of our own.
        savedHome = qgetenv("HOME");
        savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        ASSERT_TRUE(documents.startsWith(home.path())) << documents.toStdString();
        ASSERT_TRUE(QDir().mkpath(documents));

        defaults = test::installFake<platform::UserDefaults, platform::FakeUserDefaults>();
        server = test::installFake<platform::WindowServer, platform::FakeWindowServer>();
        windows = test::installFake<platform::Windows, platform::FakeWindows>();
        server->displayBounds = QRectF(0, 0, 200, 100);
        // The reset runs after the fakes are in place, so the new shared facility sees them.
        HideDesktop::resetSharedForTesting();
    }
    void TearDown() override {
        HideDesktop::resetSharedForTesting();
        qputenv("HOME", savedHome);
        // isNull tells an unset variable from an empty one, so TearDown restores the same state it
        // found.
        if (savedConfigHome.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfigHome);
    }

    QString wallpaperFile() const { return documents + "/wallpaper.png"; }
    // Writes an 8 by 8 red image as the wallpaper file and sets the flag; together these satisfy
    // two of the three conditions.
    void chooseWallpaper() {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(wallpaperFile()));
        defaults->preset(Constants::userDefaultWallpaper(), true);
    }

    QTemporaryDir home;
    QByteArray savedHome, savedConfigHome;
    QString documents;
    platform::FakeUserDefaults* defaults = nullptr;
    platform::FakeWindowServer* server = nullptr;
    platform::FakeWindows* windows = nullptr;
};

// Tries 3 × 2 × 2 = 12 combinations. Only changeWallpaper true with flag and file set gives a
// path; an empty optional counts like false.
TEST_F(HideDesktopTest, WallpaperIsShownOnlyWithOptionFlagAndFile) {
    for (std::optional<bool> change :
         {std::optional<bool>(false), std::optional<bool>(), std::optional<bool>(true)})
        for (bool flag : {false, true})
            for (bool file : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "changeWallpaper " << (change ? (*change ? "true" : "false") : "none")
                             << ", flag " << flag << ", file " << file);
                QFile::remove(wallpaperFile());
                // Opening for writing creates an empty file, so existence alone is what is
                // checked, not the image.
                if (file) QFile(wallpaperFile()).open(QIODevice::WriteOnly);
                defaults->preset(Constants::userDefaultWallpaper(), flag);

                auto& hide = HideDesktop::shared();
                hide.changeWallpaper = change;
                hide.setIsEnabled(true);

                ASSERT_TRUE(hide.windowHide);
                if (change == true && flag && file)
                    EXPECT_EQ(hide.windowHide->wallpaperPath(), QUrl::fromLocalFile(wallpaperFile()));
                else
                    EXPECT_EQ(hide.windowHide->wallpaperPath(), std::nullopt);
                hide.setIsEnabled(false);
            }
}

TEST_F(HideDesktopTest, WallpaperLookupIsSkippedWithoutTheFlag) {
    chooseWallpaper(); // the file exists, but the flag below says no
    // Replaces the fake store with one that counts reads; defaults is nulled so the replaced
    // pointer is not used.
    auto* counting = test::installFake<platform::UserDefaults, CountingDefaults>();
    defaults = nullptr;
    counting->values.insert(Constants::userDefaultWallpaper(), false);

    HideDesktop::shared().changeWallpaper = true;
    HideDesktop::shared().setIsEnabled(true);
    // One read means only the flag was read; the path lookup would have read it a second time.
    EXPECT_EQ(counting->reads, 1); // the flag, once: the lookup would read it again
    EXPECT_EQ(HideDesktop::shared().windowHide->wallpaperPath(), std::nullopt);
}

TEST_F(HideDesktopTest, GetWallpaperPathNeedsFlagAndFile) {
    EXPECT_EQ(getWallpaperPath(), std::nullopt);
    chooseWallpaper();
    EXPECT_EQ(getWallpaperPath(), QUrl::fromLocalFile(wallpaperFile()));
    defaults->preset(Constants::userDefaultWallpaper(), false);
    EXPECT_EQ(getWallpaperPath(), std::nullopt);
    defaults->preset(Constants::userDefaultWallpaper(), true);
    QFile::remove(wallpaperFile());
    EXPECT_EQ(getWallpaperPath(), std::nullopt);
}

// changeWallpaper starts as false and there is no cover yet. After switching on, the cover is
// visible but isEnabled still reads false.
TEST_F(HideDesktopTest, StartsWithChangeWallpaperFalseAndReadsDisabledWhileCovered) {
    auto& hide = HideDesktop::shared();
    EXPECT_EQ(hide.changeWallpaper, std::optional<bool>(false));
    EXPECT_FALSE(hide.windowHide);
    hide.setIsEnabled(true);
    EXPECT_TRUE(hide.windowHide->window()->isVisible());
    EXPECT_FALSE(hide.isEnabled());
}

// A wallpaper chosen while covered does not change the current cover; it is picked up at the next
// switch-on.
TEST_F(HideDesktopTest, CopyChosenWhileCoveredIsUsedFromTheNextSwitchOn) {
    auto& hide = HideDesktop::shared();
    hide.changeWallpaper = true;
    hide.setIsEnabled(true);
    EXPECT_EQ(hide.windowHide->wallpaperPath(), std::nullopt);

    chooseWallpaper();
    EXPECT_EQ(hide.windowHide->wallpaperPath(), std::nullopt);
    hide.setIsEnabled(false);
    hide.setIsEnabled(true);
    EXPECT_EQ(hide.windowHide->wallpaperPath(), QUrl::fromLocalFile(wallpaperFile()));
}

// A switch-off before any switch-on does nothing. A second switch-off sends no second close and
// keeps the same window object, and the next switch-on builds a new window.
TEST_F(HideDesktopTest, SwitchOffClosesTheCoverOnceAndOtherwiseDoesNothing) {
    auto& hide = HideDesktop::shared();
    hide.setIsEnabled(false); // before any switch-on
    EXPECT_FALSE(hide.windowHide);

    hide.setIsEnabled(true);
    QWidget* window = hide.windowHide->window();
    CloseCounter counter(window);
    hide.setIsEnabled(false);
    EXPECT_FALSE(window->isVisible());
    hide.setIsEnabled(false);
    EXPECT_EQ(counter.closes, 1);
    EXPECT_EQ(hide.windowHide->window(), window); // still a valid object

    hide.setIsEnabled(true); // closed -> covered again, by a new window
    EXPECT_NE(hide.windowHide->window(), window);
    EXPECT_TRUE(hide.windowHide->window()->isVisible());
    EXPECT_EQ(counter.closes, 1);
}

TEST_F(HideDesktopTest, SecondSwitchOnReplacesTheCoverStillOnScreen) {
    auto& hide = HideDesktop::shared();
    hide.setIsEnabled(true);
    // The copy still points at the first window, so that window can be checked after it is
    // replaced.
    const CoverWindow first = *hide.windowHide;
    CloseCounter firstCounter(first.window());

    // The second switch-on closes the first window once and shows a new one; the later switch-off
    // closes only the second.
    hide.setIsEnabled(true);
    QWidget* second = hide.windowHide->window();
    EXPECT_NE(second, first.window());
    EXPECT_FALSE(first.window()->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(firstCounter.closes, 1);

    CloseCounter secondCounter(second);
    hide.setIsEnabled(false);
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(firstCounter.closes, 1);
    EXPECT_EQ(secondCounter.closes, 1);
}

// Where no window stays below the others (a Wayland session), switching on
// shows nothing at all, with or without a wallpaper, and switching off has
// nothing to close.
TEST_F(HideDesktopTest, NoCoverWhereNoWindowStaysBelowTheOthers) {
    // With coversDesktop false, switching on makes no cover, shows no top-level widget and applies
    // nothing, for either wallpaper choice.
    windows->coversDesktop = false;
    chooseWallpaper();
    auto& hide = HideDesktop::shared();
    for (std::optional<bool> change : {std::optional<bool>(false), std::optional<bool>(true)}) {
        hide.changeWallpaper = change;
        hide.setIsEnabled(true);
        EXPECT_FALSE(hide.windowHide);
        for (QWidget* widget : QApplication::topLevelWidgets())
            EXPECT_FALSE(widget->isVisible()) << widget->metaObject()->className();
        EXPECT_TRUE(windows->applied.empty());
        hide.setIsEnabled(false);
        EXPECT_FALSE(hide.windowHide);
    }
}

} // namespace
