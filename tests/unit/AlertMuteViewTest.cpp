/*
 * Tests the mic-mute notice window and the shared holder that shows it, against a fake window
 * server, a fake window layer and a bundle that records which texts and images were asked for.
 * Each test builds an AlertView directly, or goes through AlertMuteView::shared(), then checks its
 * geometry, window flags, the behaviour it asked the window layer for, its painted pixels and its
 * shape mask. SetUp installs the fakes before any view exists, so every view the test builds uses
 * them.
 */
#include "AlertMuteView.h"

#include "platform/windows/FakeWindows.h"
#include "platform/windowserver/FakeWindowServer.h"
#include "support/Fakes.h"
#include "support/ImageProbe.h"
#include "support/RecordingBundle.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace platform;

class AlertMuteViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = test::installFake<WindowServer, FakeWindowServer>();
        windows = test::installFake<Windows, FakeWindows>();
        bundle = test::installFake<Bundle, test::RecordingBundle>();
        // The holder is shared across tests, so it is reset on both sides of each test; otherwise
        // a notice left by an earlier test would show up in shared().alertWindow().
        AlertMuteView::resetSharedForTesting();
    }
    void TearDown() override { AlertMuteView::resetSharedForTesting(); }

    // The notice as it paints itself, over nothing.
    static QImage render(AlertView& view) {
        // The transparent fill means any pixel the view does not paint keeps alpha 0, which the
        // corner and mask checks rely on.
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    FakeWindowServer* server = nullptr;
    FakeWindows* windows = nullptr;
    test::RecordingBundle* bundle = nullptr;
};

TEST_F(AlertMuteViewTest, PlacedNearTheBottomCentreOfThePrimaryScreen) {
    struct Case {
        QRectF display;
        QRect frame; // X11 coordinates, y downwards
    };
    // The square is 200 wide and centred across the display: for 1440 wide, (1440 - 200) / 2 =
    // 620; for 1280, 540; for 1920, 860. The expected y values are listed as given, with 516.67
    // rounded to 517.
    for (const Case& c : {Case{{0, 0, 1440, 900}, {620, 600, 200, 200}},
                          Case{{0, 0, 1280, 800}, {540, 517, 200, 200}}, // 516.67 rounded
                          Case{{0, 0, 1920, 1080}, {860, 750, 200, 200}}}) {
        SCOPED_TRACE(c.display.width());
        server->displayBounds = c.display;
        AlertView view(true);
        EXPECT_EQ(view.geometry(), c.frame);
        EXPECT_EQ(view.screenSize.size(), c.display.size().toSize());
        EXPECT_TRUE(view.isVisible()) << "made and shown at once";
    }
}

TEST_F(AlertMuteViewTest, APlainWindowThatFloatsEverywhereTakesNoInputAndIsNeverHidden) {
    AlertView view(false);
    EXPECT_EQ(view.windowType(), Qt::Window) << "a tool, dialog or splash window would hide with the app";
    EXPECT_TRUE(view.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(view.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(view.testAttribute(Qt::WA_ShowWithoutActivating));

    // Exactly one behaviour must be applied, and it must be recorded while the window was still
    // hidden, so the window maps at the floating level on all desktops.
    ASSERT_EQ(windows->applied.size(), 1u);
    const auto& applied = windows->applied.front();
    EXPECT_EQ(applied.window, &view);
    EXPECT_FALSE(applied.wasVisible) << "set before the window maps";
    EXPECT_EQ(applied.behaviour.level, windowlevel::floating);
    EXPECT_TRUE(applied.behaviour.onAllDesktops);
    EXPECT_TRUE(applied.behaviour.ignoresMouseEvents);
    EXPECT_FALSE(applied.behaviour.canHide);
}

TEST_F(AlertMuteViewTest, RoundedTranslucentSquareWithTheImageAndTextOfTheState) {
    struct Case {
        bool mute;
        const char* image;
        const char* text;
    };
    for (const Case& c :
         {Case{true, "alert-mic-off", "Mic Muted"}, Case{false, "alert-mic-on", "Mic Unmuted"}}) {
        SCOPED_TRACE(c.image);
        bundle->replaced.clear();
        // The source image is 10 x 30, not square, so the 92 x 92 box below shows the image is
        // stretched to a fixed size and its own aspect ratio is ignored.
        bundle->replaced[c.image] = test::solidImage({10, 30}, Qt::red); // any size of its own
        bundle->keys.clear();
        AlertView view(c.mute);
        const QImage image = render(view);

        // Black at 0.6 inside, nothing in the corners beyond the radius of 20.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(199, 199)), 0);
        // Point (4, 4) is about 22.6 from the corner arc's centre at (20, 20), so it lies outside
        // the radius of 20. Point (10, 3) is about 19.7 from that centre, so it is inside; 153 is
        // 0.6 × 255.
        EXPECT_EQ(qAlpha(image.pixel(4, 4)), 0);
        EXPECT_NEAR(qAlpha(image.pixel(10, 3)), 153, 2);
        EXPECT_NEAR(qAlpha(image.pixel(100, 197)), 153, 2);
        EXPECT_EQ(qRed(image.pixel(100, 197)), 0);

        // The image stretched to 92 x 92 points, centred across the square.
        const QRect red = test::boundingBox(image, image.rect(), [](QColor p) {
            return p.red() > 200 && p.green() < 40 && p.alpha() == 255;
        });
        EXPECT_EQ(red.size(), QSize(92, 92));
        // The left edge is (200 - 92) / 2 = 54.
        EXPECT_EQ(red.left(), 54);
        EXPECT_EQ(red.toRectF(), view.imageFrame());

        // White text below the image, the localised text of the state.
        EXPECT_EQ(bundle->keys, QStringList{c.text});
        // The search starts at the row below the image, and requires both red and green above 200,
        // so the red image cannot be counted as text.
        const QRect text = test::boundingBox(image, QRect(0, red.bottom() + 1, 200, 200 - red.bottom()),
                                             [](QColor p) { return p.red() > 200 && p.green() > 200; });
        EXPECT_FALSE(text.isEmpty());
        EXPECT_NEAR(text.center().x(), 100, 3);
        // The stack of image and text sits in the middle.
        EXPECT_NEAR((red.top() + text.bottom()) / 2.0, 100, 4);
    }
}

TEST_F(AlertMuteViewTest, MissingImageLeavesTheTextAlone) {
    bundle->replaced["alert-mic-off"] = QImage();
    AlertView view(true);
    const QImage image = render(view);
    EXPECT_EQ(bundle->keys, QStringList{"Mic Muted"});
    // Where the image would be there is only the black square.
    const QRect image92 = view.imageFrame().toRect();
    // The square is pure black, so any pixel with red above 0 in the image's frame would mean
    // something was drawn there.
    EXPECT_TRUE(test::boundingBox(image, image92, [](QColor p) { return p.red() > 0; }).isEmpty());
}

TEST_F(AlertMuteViewTest, CrispAtDevicePixelRatioTwo) {
    AlertView view(true);
    QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The 92-point image is requested at 184 pixels, which is 92 × 2 at device pixel ratio 2.
    EXPECT_EQ(bundle->requestsFor("alert-mic-off"), QList<QSize>{QSize(184, 184)});
    // The rounded corner at twice the pixels: empty in the corner, black 0.6 inside.
    EXPECT_EQ(qAlpha(image.pixel(8, 8)), 0);
    EXPECT_NEAR(qAlpha(image.pixel(200, 4)), 153, 2);
}

TEST_F(AlertMuteViewTest, ShapedToTheRoundedSquareWithoutACompositingManager) {
    // The offscreen platform has no compositing manager.
    AlertView view(true);
    ASSERT_TRUE(view.isShaped());
    const QRegion mask = view.mask();
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(199, 0)));
    EXPECT_FALSE(mask.contains(QPoint(2, 197)));
    EXPECT_TRUE(mask.contains(QPoint(100, 100)));
    // Point (20, 0) is where the corner arc meets the top edge, so it lies inside the mask.
    EXPECT_TRUE(mask.contains(QPoint(20, 0)));
    EXPECT_TRUE(mask.contains(QPoint(0, 100)));
}

TEST_F(AlertMuteViewTest, HolderShowsClosesAndNeverLeavesANoticeBehind) {
    auto& holder = AlertMuteView::shared();
    EXPECT_EQ(holder.alertWindow(), nullptr);
    // Closing twice with no notice open must leave the holder empty, without error.
    holder.close();
    holder.close();
    EXPECT_EQ(holder.alertWindow(), nullptr);

    holder.show(true);
    // A QPointer turns null when its widget is deleted. So the EXPECT_FALSE(first) check below
    // shows the replaced notice was destroyed, not merely hidden.
    QPointer<AlertView> first = holder.alertWindow();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->mutestate);
    EXPECT_TRUE(first->isVisible());

    // A second show replaces the notice and takes the first off the screen.
    holder.show(false);
    QPointer<AlertView> second = holder.alertWindow();
    EXPECT_FALSE(first) << "the replaced notice stayed";
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->mutestate);

    holder.close();
    EXPECT_EQ(holder.alertWindow(), nullptr);
    EXPECT_FALSE(second);
    holder.close();
    EXPECT_EQ(holder.alertWindow(), nullptr);
    // This scans every top-level widget, so it also catches a notice the holder no longer points
    // to that is still alive.
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(windows.begin(), windows.end(), [](QWidget* w) {
        return qobject_cast<AlertView*>(w);
    })) << "a notice window is left";
}

} // namespace
