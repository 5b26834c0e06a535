/*
 * Exercises the X window server backend against the private session's X server: the on-screen
 * window list, its front-to-back order with the desktop picture as a made-up last entry, and
 * capture of that picture through the root pixmap properties. Each test gets a fresh server from
 * makeXcbWindowServer and a root painted solid by hsetroot. TearDown removes both pixmap
 * properties before painting again. Tests read the list through list() and pick entries by name
 * with entryNamed.
 */
#include "integration/DesktopWindows.h"
#include "platform/windowserver/WindowServer.h"
#include "support/SessionTools.h"
#include "support/X11Clients.h"

#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

using namespace cover_test;
namespace info = platform::windowinfo;

class XcbWindowServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = platform::makeXcbWindowServer();
        // hsetroot paints the root #208040, the colour the capture test samples; a nonzero exit
        // stops the test before any window is made.
        ASSERT_EQ(test::run("hsetroot", {"-solid", "#208040"}).exitCode, 0);
    }
    void TearDown() override {
        // Setters free the pixmap these name by ending its owner: never leave
        // one that names somebody else's resource.
        x.removeProperty("_XROOTPMAP_ID");
        x.removeProperty("ESETROOT_PMAP_ID");
        // Painting again after the properties are gone leaves a fresh picture for the next test;
        // its exit code is not checked here.
        test::run("hsetroot", {"-solid", "#208040"});
    }

    QVariantList list() const {
        const QVariant value = server->onScreenWindowList();
        // A non-list value is reported as a failure, and the caller still gets whatever toList()
        // makes of it.
        EXPECT_EQ(value.typeId(), QMetaType::QVariantList);
        return value.toList();
    }
    static std::optional<QVariantMap> entryNamed(const QVariantList& list, const QString& name,
                                                 int* index = nullptr) {
        // Returns the first entry whose name matches and writes its position to `index`; on no
        // match `index` is left untouched, which is why callers start it at -1.
        for (int i = 0; i < list.size(); ++i)
            if (list[i].toMap().value(info::name) == name) {
                if (index) *index = i;
                return list[i].toMap();
            }
        return std::nullopt;
    }

    std::unique_ptr<platform::WindowServer> server;
    test::XServer x;
};

TEST_F(XcbWindowServerTest, ListsRealWindowsFrontToBackWithTheDesktopPictureLast) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The main display is expected at the origin with the primary screen's size.
    EXPECT_EQ(server->mainDisplayBounds(), QRectF(QPointF(0, 0), QSizeF(screen.size())));

    HelperWindow desktop("desktop", screen);
    HelperWindow normal("normal", QRect(600, 300, 320, 240));
    const QVariantList windows = list();

    int desktopAt = -1, normalAt = -1, pictureAt = -1;
    const auto normalEntry = entryNamed(windows, "vorlo normal window", &normalAt);
    ASSERT_TRUE(normalEntry);
    ASSERT_TRUE(entryNamed(windows, "vorlo desktop window", &desktopAt));
    const auto picture = entryNamed(windows, platform::desktopPictureWindowName, &pictureAt);
    ASSERT_TRUE(picture);
    // A smaller index is nearer the front, so the normal window must come before the full-screen
    // desktop window.
    EXPECT_LT(normalAt, desktopAt);
    EXPECT_EQ(pictureAt, windows.size() - 1);

    // Number and bounds of the real window, as the server has them.
    EXPECT_EQ(normalEntry->value(info::number).toUInt(), normal.id);
    const auto xwininfo = test::run("xwininfo", {"-id", QString::number(normal.id)});
    ASSERT_TRUE(xwininfo.ok());
    const QString text = QString::fromLocal8Bit(xwininfo.output);
    // Finds the label in xwininfo's text and reads the rest of that line as a number, e.g.
    // "Absolute upper-left X:  600" gives 600.
    const auto field = [&](const QString& label) {
        const int at = text.indexOf(label);
        return text.mid(at + label.size()).section('\n', 0, 0).trimmed().toDouble();
    };
    const QVariantMap bounds = normalEntry->value(info::bounds).toMap();
    // Position is checked against xwininfo's absolute coordinates, while the size is checked
    // against the requested 320 by 240.
    EXPECT_EQ(bounds.value(info::x).toDouble(), field("Absolute upper-left X:"));
    EXPECT_EQ(bounds.value(info::y).toDouble(), field("Absolute upper-left Y:"));
    EXPECT_EQ(bounds.value(info::width).toDouble(), 320);
    EXPECT_EQ(bounds.value(info::height).toDouble(), 240);

    // The desktop picture: the main display's corner and size, a number no
    // real window can have.
    const QVariantMap pictureBounds = picture->value(info::bounds).toMap();
    EXPECT_EQ(pictureBounds.value(info::x).toDouble(), 0);
    EXPECT_EQ(pictureBounds.value(info::y).toDouble(), 0);
    EXPECT_EQ(pictureBounds.value(info::width).toDouble(), screen.width());
    EXPECT_EQ(pictureBounds.value(info::height).toDouble(), screen.height());
    const quint32 number = picture->value(info::number).toUInt();
    // Every other entry must carry a different number, so the picture's number never collides with
    // a real window id.
    for (const QVariant& entry : windows) {
        if (entry.toMap() == *picture) continue;
        EXPECT_NE(entry.toMap().value(info::number).toUInt(), number);
    }
}

TEST_F(XcbWindowServerTest, CapturesTheRootPixmapAlone) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    HelperWindow desktop("desktop", screen); // in front of the picture: must not show
    const auto picture = entryNamed(list(), platform::desktopPictureWindowName);
    ASSERT_TRUE(picture);

    // Capturing by the picture's number must give the root pixmap at screen size; the three
    // sampled points are the corners and a point inside.
    const QImage image = server->windowImage(picture->value(info::number).toUInt());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), screen.size());
    for (QPoint p : {QPoint(0, 0), QPoint(150, 150), QPoint(screen.width() - 1, screen.height() - 1)})
        EXPECT_TRUE(near(image.pixelColor(p), QColor(0x20, 0x80, 0x40))) << p.x() << "," << p.y();
    image.save(test::artifactPath("window-server-desktop-picture.png"));

    // A real window is listed but not captured.
    const auto normal = entryNamed(list(), "vorlo desktop window");
    ASSERT_TRUE(normal);
    // A real window's number gives a null image: only the picture is captured.
    EXPECT_TRUE(server->windowImage(normal->value(info::number).toUInt()).isNull());
}

TEST_F(XcbWindowServerTest, NoPictureOrAVanishedOneGivesNoCapture) {
    const auto picture = entryNamed(list(), platform::desktopPictureWindowName);
    ASSERT_TRUE(picture);
    // The number is kept from this first list and reused after the properties change below.
    const quint32 number = picture->value(info::number).toUInt();
    // hsetroot is expected to have left exactly one pixmap id in _XROOTPMAP_ID.
    const auto pixmaps = x.values(x.root, "_XROOTPMAP_ID");
    ASSERT_EQ(pixmaps.size(), 1u);

    // Only the fallback property left: still found.
    x.removeProperty("_XROOTPMAP_ID");
    // The same pixmap id now sits only under ESETROOT_PMAP_ID, so capture has to fall back to that
    // property.
    x.setPixmapProperty("ESETROOT_PMAP_ID", pixmaps[0]);
    EXPECT_FALSE(server->windowImage(number).isNull());

    // The properties name a pixmap that has gone since the list was read (an
    // id of the test's own connection that names nothing).
    const uint32_t gone = xcb_generate_id(x.c);
    x.setPixmapProperty("_XROOTPMAP_ID", gone);
    x.setPixmapProperty("ESETROOT_PMAP_ID", gone);
    // With both properties naming an id that refers to no pixmap, the capture is a null image.
    EXPECT_TRUE(server->windowImage(number).isNull());

    // No picture at all: not listed, nothing captured.
    x.removeProperty("_XROOTPMAP_ID");
    x.removeProperty("ESETROOT_PMAP_ID");
    // Without either property the picture entry drops out of the list, and its old number captures
    // nothing.
    EXPECT_FALSE(entryNamed(list(), platform::desktopPictureWindowName));
    EXPECT_TRUE(server->windowImage(number).isNull());
}

} // namespace
