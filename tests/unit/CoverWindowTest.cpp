/*
 * Exercises CoverWindow against fake window-server and window-system services. It checks which
 * listed window gets captured as the desktop picture, how a captured or wallpaper image is sized,
 * and how the cover window is flagged, shared, painted and filled when nothing can be read. Before
 * each test, the fixture's SetUp installs both fakes and gives them a 200 by 100 display, so any
 * CoverWindow built in a test reads its window list, images and bounds from them. Tests fill the
 * fake server's window list and its map from window number to image. They then compare the numbers
 * it recorded as captures and the image or window that comes back.
 */
#include "Libraries/CoverWindow.h"

#include "platform/windows/FakeWindows.h"
#include "platform/windowserver/FakeWindowServer.h"
#include "support/Fakes.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace {

using platform::FakeWindowServer;

// Builds a single-colour image, so one pixel shows which source ended up in a result.
QImage solid(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

class CoverWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The returned pointers are how each test feeds the fakes and reads what they recorded;
        // they are set afresh for every test.
        server = test::installFake<platform::WindowServer, FakeWindowServer>();
        windows = test::installFake<platform::Windows, platform::FakeWindows>();
        // These bounds are what the cover window takes as its geometry and screenSize, as the
        // window tests check.
        server->displayBounds = QRectF(0, 0, 200, 100);
    }

    // The desktop picture as the window server lists it.
    void desktopPicture(QColor colour, quint32 number = 40) {
        // Replaces the whole list with one entry at the corner and gives its number a full-size
        // image, so a capture of that number succeeds.
        server->windowList = QVariantList{FakeWindowServer::entry("Desktop Picture", 0, 0, number)};
        server->images.insert(number, solid(QSize(200, 100), colour));
    }

    FakeWindowServer* server = nullptr;
    platform::FakeWindows* windows = nullptr;
};

// ---- Capturing the desktop picture -----------------------------------------

struct MatchCase {
    // Label shown by SCOPED_TRACE when a case fails.
    const char* what;
    // Held as a bare QVariant so cases can hand the server shapes other than a list.
    QVariant list;
    std::optional<quint32> captured; // none: no capture, no image
};

// Lets a case give bounds of any type; an invalid QVariant removes the key, which is how the "no
// bounds" case is made.
QVariantMap withBounds(QVariantMap entry, const QVariant& bounds) {
    if (bounds.isValid())
        entry.insert(platform::windowinfo::bounds, bounds);
    else
        entry.remove(platform::windowinfo::bounds);
    return entry;
}

std::vector<MatchCase> matchCases() {
    using E = FakeWindowServer;
    // Builds a 10 by 10 bounds map and leaves out X or Y when given an invalid QVariant, so a case
    // can drop a coordinate or give it as text.
    const auto at = [](const QVariant& x, const QVariant& y) {
        QVariantMap b{{"Width", 10.0}, {"Height", 10.0}};
        if (x.isValid()) b.insert("X", x);
        if (y.isValid()) b.insert("Y", y);
        return b;
    };
    // The reference entry: exact name, at the corner, number 7.
    const QVariantMap good = E::entry("Desktop Picture", 0, 0, 7u);
    // Together these cases pin down the rules. The name must be text containing "Desktop Picture"
    // with exact case. The position must be exactly (0,0), with bounds as a map of numeric X and
    // Y. The number must be a whole value from 0 up to the 32-bit maximum. An entry failing any
    // rule is skipped. For example, in "first of several matches" 5 is one pixel down, so 6 is
    // captured and 7 is never tried.
    return {
        {"exact name at the corner", QVariantList{good}, 7},
        {"text after the name", QVariantList{E::entry("Desktop Picture - sky.png", 0, 0, 7u)}, 7},
        {"text before the name", QVariantList{E::entry("Main Desktop Picture", 0, 0, 7u)}, 7},
        {"lower case", QVariantList{E::entry("desktop picture", 0, 0, 7u)}, std::nullopt},
        {"upper case", QVariantList{E::entry("DESKTOP PICTURE", 0, 0, 7u)}, std::nullopt},
        {"name not text", QVariantList{E::entry(42, 0, 0, 7u)}, std::nullopt},
        {"no name", QVariantList{E::entry(QVariant(), 0, 0, 7u)}, std::nullopt},
        {"one pixel down", QVariantList{E::entry("Desktop Picture", 0, 1, 7u)}, std::nullopt},
        {"one pixel right", QVariantList{E::entry("Desktop Picture", 1, 0, 7u)}, std::nullopt},
        {"first of several matches",
         QVariantList{E::entry("Desktop Picture", 0, 1, 5u), E::entry("Desktop Picture", 0, 0, 6u),
                      E::entry("Desktop Picture 2", 0, 0, 7u)},
         6},
        {"other windows before it", QVariantList{E::entry("Terminal", 0, 0, 3u), good}, 7},
        {"whole numbers as bounds", QVariantList{withBounds(good, at(0, 0))}, 7},
        {"no bounds", QVariantList{withBounds(good, QVariant())}, std::nullopt},
        {"bounds not a map", QVariantList{withBounds(good, QVariantList{0, 0})}, std::nullopt},
        {"bounds without Y", QVariantList{withBounds(good, at(0.0, QVariant()))}, std::nullopt},
        {"bounds X as text", QVariantList{withBounds(good, at("0", 0.0))}, std::nullopt},
        {"odd bounds skipped for a later match",
         QVariantList{withBounds(E::entry("Desktop Picture", 0, 0, 5u), at("0", "0")), good}, 7},
        {"no number", QVariantList{E::entry("Desktop Picture", 0, 0, QVariant())}, std::nullopt},
        {"no number skipped for a later match",
         QVariantList{E::entry("Desktop Picture", 0, 0, QVariant()), good}, 7},
        {"negative number", QVariantList{E::entry("Desktop Picture", 0, 0, -1)}, std::nullopt},
        {"number above 32 bits", QVariantList{E::entry("Desktop Picture", 0, 0, qulonglong(1) << 32)},
         std::nullopt},
        {"number as text", QVariantList{E::entry("Desktop Picture", 0, 0, "7")}, std::nullopt},
        {"number as fraction", QVariantList{E::entry("Desktop Picture", 0, 0, 7.5)}, std::nullopt},
        {"largest 32-bit number",
         QVariantList{E::entry("Desktop Picture", 0, 0, std::numeric_limits<quint32>::max())},
         std::numeric_limits<quint32>::max()},
        {"signed 64-bit number", QVariantList{E::entry("Desktop Picture", 0, 0, qint64(7))}, 7},
        {"no list", QVariant(), std::nullopt},
        {"text instead of a list", QVariant("Desktop Picture"), std::nullopt},
        {"one map instead of a list", QVariant(good), std::nullopt},
        {"list of text", QVariant(QStringList{"Desktop Picture"}), std::nullopt},
        {"an entry that is not a map", QVariantList{good, QString("Desktop Picture")}, std::nullopt},
    };
}

TEST_F(CoverWindowTest, BackgroundMatchesOnlyTheDesktopPictureAtTheCorner) {
    // Each case starts with no recorded captures and with an image for every number the table
    // uses, so only the matching rules decide whether a capture happens.
    for (const MatchCase& c : matchCases()) {
        SCOPED_TRACE(c.what);
        server->windowList = c.list;
        server->captures.clear();
        server->images.clear();
        // The 32-bit maximum is included for the "largest 32-bit number" case.
        for (quint32 n : {3u, 5u, 6u, 7u, std::numeric_limits<quint32>::max()})
            server->images.insert(n, solid(QSize(20, 10), Qt::green));

        // The rectangle equals the display, so the match point is the corner (0,0).
        const QImage image = CoverWindow::background(QRectF(0, 0, 200, 100));

        if (c.captured) {
            // Exactly one capture: after a successful one, no further entries are tried.
            EXPECT_EQ(server->captures, std::vector<quint32>{*c.captured});
            EXPECT_FALSE(image.isNull());
        } else {
            EXPECT_TRUE(server->captures.empty());
            EXPECT_TRUE(image.isNull());
        }
    }
}

// A window that only has the name in its title cannot be captured; the real
// desktop picture behind it must still be found.
TEST_F(CoverWindowTest, BackgroundPassesOverAMatchThatCannotBeCaptured) {
    using E = FakeWindowServer;
    // Entry 5 matches by name but has no image, so its capture fails and the search goes on to 7.
    server->windowList =
        QVariantList{E::entry("Desktop Picture - notes.txt", 0, 0, 5u), E::entry("Desktop Picture", 0, 0, 7u),
                     E::entry("Desktop Picture", 0, 0, 9u)};
    server->images.insert(7, solid(QSize(20, 10), Qt::green));
    server->images.insert(9, solid(QSize(20, 10), Qt::red));

    const QImage image = CoverWindow::background(QRectF(0, 0, 200, 100));

    // 9 is never captured, so the red image cannot show through.
    EXPECT_EQ(server->captures, (std::vector<quint32>{5, 7})) << "stops at the first capture that works";
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::green));

    server->images.clear();
    server->captures.clear();
    // With no images at all, every matching entry is tried in list order before giving up.
    EXPECT_TRUE(CoverWindow::background(QRectF(0, 0, 200, 100)).isNull()) << "no capture at all gives none";
    EXPECT_EQ(server->captures, (std::vector<quint32>{5, 7, 9}));
}

// Worked cases: rectangle top -20 matches only a window at y 20, and top 20 only y -20. A 300 by
// 200 rectangle at the origin does not match y 200, so the height alone does not move the point.
TEST_F(CoverWindowTest, BackgroundMatchPointComesFromTheRectangle) {
    struct Case {
        QRectF rect;
        QPointF window;
        bool matches;
    } cases[] = {
        {{0, 0, 200, 100}, {0, 0}, true},
        // x is the left edge; y is the rectangle's height less its top edge
        // counted upwards, so it flips sign.
        {{10, -20, 300, 200}, {10, 20}, true},
        {{10, -20, 300, 200}, {10, -20}, false},
        {{10, 20, 300, 200}, {10, -20}, true},
        {{0, 0, 300, 200}, {0, 200}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rect " << c.rect.x() << "," << c.rect.y() << " window "
                                        << c.window.x() << "," << c.window.y());
        server->windowList =
            QVariantList{FakeWindowServer::entry("Desktop Picture", c.window.x(), c.window.y(), 9u)};
        // A 10 by 10 image is enough; the checks only ask whether any image comes back.
        server->images.insert(9, solid(QSize(10, 10), Qt::green));
        EXPECT_EQ(!CoverWindow::background(c.rect).isNull(), c.matches);
    }
}

TEST_F(CoverWindowTest, BackgroundIsSizedToTheRectangleAndNoneWithoutImage) {
    server->windowList = QVariantList{FakeWindowServer::entry("Desktop Picture", 0, 0, 9u)};
    server->images.insert(9, solid(QSize(50, 40), Qt::green));
    const QImage image = CoverWindow::background(QRectF(0, 0, 300, 200));
    // A 50 by 40 capture comes back at the rectangle's 300 by 200 logical size.
    // deviceIndependentSize discounts any device pixel ratio.
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(300, 200));
    // The far corner being green shows the image covers the rectangle to its edge.
    EXPECT_EQ(image.pixelColor(299, 199), QColor(Qt::green));

    server->images.clear(); // the window is listed but cannot be captured
    EXPECT_TRUE(CoverWindow::background(QRectF(0, 0, 300, 200)).isNull());
}

// ---- The window -------------------------------------------------------------

TEST_F(CoverWindowTest, WindowCoversTheDisplayAboveTheIconsBeforeItIsShown) {
    desktopPicture(Qt::green);
    // No wallpaper, so the content comes from the desktop picture set above.
    const CoverWindow cover(std::nullopt);

    QWidget* window = cover.window();
    // The window is already on screen when the constructor returns.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), QRect(0, 0, 200, 100));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    // Kept beside the application's other windows when those are hidden.
    EXPECT_EQ(window->windowType(), Qt::Window);
    // Never the focus: a window manager may lift a focused one over the panels.
    EXPECT_TRUE(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(cover.screenSize(), QRectF(0, 0, 200, 100));

    // One application with wasVisible false shows the behaviour was set once, before the window
    // was first shown.
    ASSERT_EQ(windows->applied.size(), 1u);
    const auto& applied = windows->applied.front();
    EXPECT_EQ(applied.window, window);
    EXPECT_FALSE(applied.wasVisible);
    platform::WindowBehaviour expected;
    // One level above desktop icons; lines below check it stays under normal windows.
    expected.level = platform::windowlevel::desktopIcon + 1;
    expected.onAllDesktops = true;
    expected.skipTaskbarAndPager = true;
    expected.ignoresMouseEvents = true;
    expected.canHide = false;
    expected.coversDisplay = true;
    EXPECT_EQ(applied.behaviour, expected);
    EXPECT_GT(*applied.behaviour.level, platform::windowlevel::desktopIcon);
    EXPECT_LT(*applied.behaviour.level, platform::windowlevel::normal);
}

TEST_F(CoverWindowTest, CopiesShareOneWindowThatOutlivesClosing) {
    desktopPicture(Qt::green);
    std::optional<CoverWindow> copy;
    {
        const CoverWindow cover(std::nullopt);
        // A copy made inside the block must keep working after the original is destroyed at the
        // block's end.
        copy = cover;
        EXPECT_EQ(copy->window(), cover.window());
    }
    // Closing only hides the shared window; the widget object itself stays usable through the
    // copy.
    copy->window()->close();
    EXPECT_FALSE(copy->window()->isVisible());
    // Its window-system window and buffer go soon after; the object stays.
    QCoreApplication::processEvents();
    // No native handle and no created state means the window-system resources are gone, while
    // screenSize still answers from the stored display bounds.
    EXPECT_EQ(copy->window()->windowHandle(), nullptr);
    EXPECT_FALSE(copy->window()->testAttribute(Qt::WA_WState_Created));
    EXPECT_EQ(copy->screenSize(), QRectF(0, 0, 200, 100));
}

TEST_F(CoverWindowTest, WallpaperOfAnotherShapeIsStretchedOverTheWholeWindow) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tall.png");
    // Tall and narrow: red top half, blue bottom half. Letterboxing would
    // leave the sides dark; cropping would lose a colour at an edge.
    QImage tall(10, 40, QImage::Format_RGB32);
    tall.fill(Qt::red);
    // Rows 20 to 39 become blue, so the lower half differs from the upper half.
    for (int y = 20; y < 40; ++y)
        for (int x = 0; x < 10; ++x)
            tall.setPixelColor(x, y, Qt::blue);
    ASSERT_TRUE(tall.save(path));
    desktopPicture(Qt::green);

    const CoverWindow cover(QUrl::fromLocalFile(path));
    const QImage body = cover.body();

    EXPECT_EQ(body.deviceIndependentSize(), QSizeF(200, 100));
    // Red at both top corners rules out dark letterbox sides; blue at both bottom corners rules
    // out cropping.
    for (QPoint p : {QPoint(0, 0), QPoint(199, 0), QPoint(100, 10)})
        EXPECT_EQ(body.pixelColor(p), QColor(Qt::red));
    for (QPoint p : {QPoint(0, 99), QPoint(199, 99), QPoint(100, 90)})
        EXPECT_EQ(body.pixelColor(p), QColor(Qt::blue));
    EXPECT_TRUE(server->captures.empty()); // a wallpaper means no capture
}

TEST_F(CoverWindowTest, WithoutWallpaperTheDesktopPictureFillsTheWindow) {
    desktopPicture(Qt::green);
    const CoverWindow cover(std::nullopt);
    const QImage body = cover.body();
    for (QPoint p : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 99), QPoint(199, 99)})
        EXPECT_EQ(body.pixelColor(p), QColor(Qt::green));
}

TEST_F(CoverWindowTest, ContentIsReadAgainAtEachEvaluationAndPainted) {
    QTemporaryDir dir;
    const QString path = dir.filePath("wallpaper.png");
    ASSERT_TRUE(solid(QSize(4, 4), Qt::red).save(path));
    const CoverWindow cover(QUrl::fromLocalFile(path));
    // grab paints the window, showing the first read was red.
    EXPECT_EQ(cover.window()->grab().toImage().pixelColor(50, 50), QColor(Qt::red));

    ASSERT_TRUE(solid(QSize(4, 4), Qt::blue).save(path));
    // body reads the file again and sees the new colour at once.
    EXPECT_EQ(cover.body().pixelColor(50, 50), QColor(Qt::blue));
    // Repaints show what was last evaluated, not a fresh read...
    EXPECT_EQ(cover.window()->grab().toImage().pixelColor(50, 50), QColor(Qt::red));
    // ...until the content is evaluated again.
    cover.reevaluate();
    // After reevaluate the painted window matches the latest read.
    EXPECT_EQ(cover.window()->grab().toImage().pixelColor(50, 50), QColor(Qt::blue));
}

TEST_F(CoverWindowTest, UnreadableContentGivesAPlainFillAndOneLogLine) {
    QTemporaryDir dir;
    const QString garbage = dir.filePath("wallpaper.png");
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not an image");
    }
    const QString fifo = dir.filePath("pipe.png");
    // A named pipe with no writer; a plain read of it could wait for one.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath("zero.png");
    // A link whose target never ends.
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    struct Case {
        const char* what;
        std::optional<QUrl> wallpaper;
        const char* logged;
    } cases[] = {
        {"not an image", QUrl::fromLocalFile(garbage), "Cannot read the wallpaper"},
        {"missing file", QUrl::fromLocalFile(dir.filePath("gone.png")), "Cannot read the wallpaper"},
        {"not a local file", QUrl("https://example.invalid/wallpaper.png"), "Cannot read the wallpaper"},
        // Put in the copy's place: read at once as nothing, never waited on.
        {"a FIFO", QUrl::fromLocalFile(fifo), "Cannot read the wallpaper"},
        {"a link to /dev/zero", QUrl::fromLocalFile(zero), "Cannot read the wallpaper"},
        {"no desktop picture", std::nullopt, "No desktop picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty list means the desktop picture cannot be captured either, so every case ends in
        // the plain fill.
        server->windowList = QVariantList{}; // nothing to capture either
        // Logging is expected on standard output; capturing it lets each case count its lines.
        testing::internal::CaptureStdout();
        const CoverWindow cover(c.wallpaper);
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_TRUE(cover.window()->isVisible());
        // Exactly one newline: one failure gives one log line, not one per attempt.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_NE(out.find(c.logged), std::string::npos) << out;
        const QImage body = cover.window()->grab().toImage();
        for (QPoint p : {QPoint(0, 0), QPoint(199, 99)})
            EXPECT_EQ(body.pixelColor(p), CoverWindow::plainFill());
        // Closed so each case's window does not linger into the next.
        cover.window()->close();
    }
}

} // namespace
