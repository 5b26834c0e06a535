/*
 * Tests the preferences window and its parts: PreferenceView's window size, flags, placement,
 * focus and lifetime, the General page layout under the toolbar picker, the plain StandardWindow,
 * Toolbar's segment binding, and PreferenceState's change notice. SetUp points HOME at a temporary
 * directory and installs fake user defaults and launch-at-login services so that building the view
 * reads no real settings. TearDown destroys the view and flushes deferred deletions before
 * restoring HOME, so no window from one test survives into the next.
 */
#include "GeneralPreferencesView.h"
#include "PrefrenceView.h"
#include "platform/launchatlogin/FakeLaunchAtLogin.h"
#include "platform/userdefaults/FakeUserDefaults.h"
#include "support/Fakes.h"
#include "support/Wait.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

class PreferenceViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved so TearDown can put back the real HOME.
        savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        test::installFake<platform::UserDefaults, platform::FakeUserDefaults>();
        test::installFake<platform::LaunchAtLogin, platform::FakeLaunchAtLogin>();
    }
    void TearDown() override {
        // The view goes first, then windows scheduled with deleteLater are deleted, before HOME is
        // restored.
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qputenv("HOME", savedHome);
    }

    static QPoint screenCentre() { return QGuiApplication::primaryScreen()->availableGeometry().center(); }
    static void deleteClosedWindows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    QTemporaryDir home;
    QByteArray savedHome;
    // Optional so each test can construct the view with its own page index and TearDown can
    // destroy it at a chosen moment.
    std::optional<PreferenceView> view;
};

TEST_F(PreferenceViewTest, OpensCentredFixedUntitledWindowWithCloseAndMinimiseOnly) {
    view.emplace(0);
    QWidget* window = view->window;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    // Minimum and maximum both equal the size, so the window has a fixed size of 400 by 360.
    EXPECT_EQ(window->size(), QSize(400, 360));
    EXPECT_EQ(window->minimumSize(), QSize(400, 360)) << "resizable";
    EXPECT_EQ(window->maximumSize(), QSize(400, 360)) << "resizable";
    EXPECT_EQ(window->windowTitle(), QString());
    EXPECT_EQ(window->geometry().center(), screenCentre());

    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Without CustomizeWindowHint the window system would add its default buttons, including
    // maximise.
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint) << "the window system would add its default buttons";

    EXPECT_TRUE(view->prefsWindowDelegate->windowIsOpen);
    // Focus arrives asynchronously, so the check waits for the window to become active.
    EXPECT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == window; })) << "not focused";
}

TEST_F(PreferenceViewTest, GeneralPickerHeadsThePaddedPage) {
    view.emplace(0);
    auto* toolbar = view->window->findChild<Toolbar*>();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->tabs, QStringList{QStringLiteral("General")});
    const auto segments = toolbar->findChildren<QPushButton*>();
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0]->text(), QStringLiteral("General"));
    EXPECT_TRUE(segments[0]->isChecked());

    auto* picker = toolbar->findChild<QWidget*>(QStringLiteral("picker"));
    const QRect pickerRect(picker->mapTo(view->window, QPoint()), picker->size());
    // The picker is 28 points from the window top, at most 200 points wide and centred on x = 200,
    // half the 400-point width, within one point.
    EXPECT_EQ(pickerRect.top(), 28);
    EXPECT_LE(pickerRect.width(), 200);
    EXPECT_NEAR(pickerRect.center().x(), 200, 1) << "not centred";

    // The page starts 30 points below the picker's layout height (8 points
    // above its drawn bottom) and 30 points in from the sides.
    auto* page = view->window->findChild<GeneralPreferencesView*>();
    ASSERT_NE(page, nullptr);
    const QPoint pageAt = page->mapTo(view->window, QPoint());
    EXPECT_EQ(pageAt.x(), 30);
    // QRect's bottom is inclusive, hence the + 1. For a picker at 28 with height h, the page is at
    // 28 + h - 8 + 30.
    EXPECT_EQ(pageAt.y(), pickerRect.bottom() + 1 - 8 + 30);
    // The page width is the window width less 30 points on each side.
    EXPECT_EQ(page->width(), 400 - 60);
}

TEST_F(PreferenceViewTest, StartsOnTheGivenPage) {
    view.emplace(3);
    // The index is kept as given even though only the General page exists.
    EXPECT_EQ(view->state->pageIndex(), 3);
    // Still the General page, whatever the index.
    EXPECT_NE(view->window->findChild<GeneralPreferencesView*>(), nullptr);
}

TEST_F(PreferenceViewTest, ClosingEndsWindowIsOpenMinimisingDoesNot) {
    view.emplace(0);
    QPointer<QWidget> window = view->window;
    window->showMinimized();
    QCoreApplication::processEvents();
    // Minimising is not closing, so windowIsOpen stays true.
    EXPECT_TRUE(view->prefsWindowDelegate->windowIsOpen);

    window->showNormal();
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(view->prefsWindowDelegate->windowIsOpen);
    // The closed window was deleted with deleteLater, so the QPointer goes null only after
    // deferred deletions run.
    deleteClosedWindows();
    EXPECT_TRUE(window.isNull()) << "a closed window is never shown again; it should not linger";
}

TEST_F(PreferenceViewTest, CopiesShareTheWindowWhichGoesWithTheLast) {
    view.emplace(0);
    QPointer<QWidget> window = view->window;
    {
        // A copy shares the same window, delegate and state as the original.
        const PreferenceView copy = *view;
        EXPECT_EQ(copy.window, window);
        EXPECT_EQ(copy.prefsWindowDelegate, view->prefsWindowDelegate);
        EXPECT_EQ(copy.state, view->state);
    }
    EXPECT_FALSE(window.isNull()) << "a copy took the window with it";
    view.reset();
    // Resetting the last holder deletes the window at once, without flushing deferred deletions.
    EXPECT_TRUE(window.isNull()) << "the window outlived its last holder";
}

TEST_F(PreferenceViewTest, EachCallMakesItsOwnWindow) {
    view.emplace(0);
    PreferenceView second(0);
    EXPECT_NE(second.window, view->window);
    EXPECT_TRUE(second.window->isVisible());
    EXPECT_TRUE(view->window->isVisible());
    EXPECT_NE(second.prefsWindowDelegate, view->prefsWindowDelegate);
}

TEST_F(PreferenceViewTest, StandardWindowDefaultsAndNeverShows) {
    // createStandardWindow returns a hidden 800 by 600 window centred on the screen, which the
    // test owns through the unique_ptr.
    std::unique_ptr<StandardWindow> window(createStandardWindow(QStringLiteral("Plain")));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(800, 600));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Plain"));
    EXPECT_EQ(window->geometry().center(), screenCentre());
    QCoreApplication::processEvents();
    // It stays hidden even after pending events run.
    EXPECT_FALSE(window->isVisible());
}

TEST_F(PreferenceViewTest, ToolbarWritesTheChosenSegmentThroughItsBinding) {
    int selected = 0;
    // The binding is a getter and setter pair; clicking a segment calls the setter with its index.
    Toolbar toolbar({QStringLiteral("A"), QStringLiteral("B")},
                    {[&] { return selected; }, [&](int i) { selected = i; }});
    const auto segments = toolbar.findChildren<QPushButton*>();
    ASSERT_EQ(segments.size(), 2);
    EXPECT_TRUE(segments[0]->isChecked());
    segments[1]->click();
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(segments[1]->isChecked());
    EXPECT_FALSE(segments[0]->isChecked());

    selected = 0; // changed elsewhere
    // refresh reads the getter again, so a value changed outside the toolbar moves the checked
    // segment back.
    toolbar.refresh();
    EXPECT_TRUE(segments[0]->isChecked());
}

TEST_F(PreferenceViewTest, StateAnnouncesBeforeStoring) {
    PreferenceState state;
    std::vector<int> seen;
    // Each notice records the page index seen at that moment.
    QObject::connect(&state, &PreferenceState::objectWillChange, [&] { seen.push_back(state.pageIndex()); });
    state.setPageIndex(2);
    state.setPageIndex(0);
    // The notice comes before the value is stored, so the observer sees the old values 0 and then
    // 2, while the state ends at 0.
    EXPECT_EQ(seen, (std::vector<int>{0, 2}));
    EXPECT_EQ(state.pageIndex(), 0);
}

} // namespace
