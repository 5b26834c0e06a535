#include "CustomStyles/CustomToogleStyle.h"
#include "CustomStyles/SimpleToogleStyle.h"
#include "support/Fakes.h"
#include "support/ImageProbe.h"
#include "support/RecordingBundle.h"

#include <QApplication>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

using test::boundingBox;
using test::nearColour;

const QColor lightWindow(Qt::white);
const QColor darkWindow(0x20, 0x20, 0x20);

QPalette palette(bool dark) {
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, dark ? darkWindow : lightWindow);
    p.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    return p;
}

// One toggle drawn by a style into an image of `frame`'s size at `ratio`.
template <class Style>
QImage render(const Style& style, const ToogleConfiguration& configuration, QSizeF frame, qreal ratio = 1) {
    QImage image((frame * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(configuration.palette.color(QPalette::Window));
    QPainter painter(&image);
    style.makeBody(painter, QRectF(QPointF(0, 0), frame), configuration);
    return image;
}

bool isWhite(QColor c) {
    return c.red() > 245 && c.green() > 245 && c.blue() > 245;
}

class ToogleStyleTest : public ::testing::Test {
protected:
    void SetUp() override { bundle = test::installFake<platform::Bundle, test::RecordingBundle>(); }
    ToogleConfiguration config(const QString& label, qreal on, bool dark = false) {
        return {label, QApplication::font(), palette(dark), on};
    }
    // The main switch on a dark popover, where the white knob stands out, in
    // the font of the popover's main label.
    ToogleConfiguration mainConfig(const QString& label, qreal on) {
        ToogleConfiguration c = config(label, on, true);
        c.font.setPixelSize(22);
        return c;
    }
    test::RecordingBundle* bundle = nullptr;
};

// The main switch in a 300-point row ------------------------------------------

TEST_F(ToogleStyleTest, MainSwitchShowsKnobAndTrackForEachState) {
    const CustomToogleStyle style;
    const QSizeF row(300, style.height(mainConfig("Mode", 0)));
    EXPECT_EQ(row.height(), 35) << "a one-line label is lower than the knob";

    struct Case {
        qreal on;
        int knobLeft;      // the knob's leading edge
        QColor trackProbe; // the uncovered end of the track
        int probeX;
    };
    // The box is 63 wide at the trailing end: 237..300.
    const QColor gradientStart = QColor::fromRgbF(0.5228125f, 0.5453373f, 0.9958333f);
    for (const Case& c : {Case{0, 237, CustomToogleStyle::gray(), 292}, Case{1, 265, gradientStart, 241}}) {
        SCOPED_TRACE(c.on);
        const QImage image = render(style, mainConfig("Mode", c.on), row);
        const int mid = 17;
        // The knob: a white disc exactly 35 across, touching its end of the track.
        const QRect knob = boundingBox(image, QRect(200, 0, 100, 35), isWhite);
        EXPECT_NEAR(knob.left(), c.knobLeft, 1);
        EXPECT_NEAR(knob.width(), 35, 1);
        EXPECT_NEAR(knob.height(), 35, 1);
        // The track is 32 high and its colour shows past the knob.
        EXPECT_TRUE(nearColour(image.pixelColor(c.probeX, mid), c.trackProbe, 30))
            << image.pixelColor(c.probeX, mid).name().toStdString();
        EXPECT_FALSE(nearColour(image.pixelColor(c.probeX, 0), c.trackProbe, 40))
            << "above the 32-point track";
    }

    // On: the gradient runs from blue at the lower left to yellow at the
    // upper right; the gray track is gone.
    const QImage on = render(style, mainConfig("Mode", 1), row);
    const QColor lowerLeft = on.pixelColor(245, 25);
    EXPECT_GT(lowerLeft.blue(), lowerLeft.red()) << lowerLeft.name().toStdString();
    const QColor middle = on.pixelColor(255, 17);
    EXPECT_GT(middle.red(), middle.blue()) << "orange in the middle " << middle.name().toStdString();
    for (int x = 237; x < 265; ++x)
        EXPECT_FALSE(nearColour(on.pixelColor(x, 17), CustomToogleStyle::gray(), 6)) << x;
}

TEST_F(ToogleStyleTest, MainSwitchLabelStaysWithinItsFrameAndInPlace) {
    const CustomToogleStyle style;
    const QString longLabel = "A presentation mode label far longer than two hundred points";
    const ToogleConfiguration off = mainConfig(longLabel, 0), on = mainConfig(longLabel, 1);
    const QSizeF row(300, style.height(off));
    EXPECT_GT(row.height(), 35) << "the label wraps within 200 points";
    const QImage a = render(style, off, row), b = render(style, on, row);
    auto dark = [](QColor c) { return c.lightness() > 128; };              // white text
    const QRect text = boundingBox(a, QRect(0, 0, 230, a.height()), dark); // left of the switch
    EXPECT_LE(text.right(), 200);
    EXPECT_EQ(a.copy(0, 0, 200, a.height()), b.copy(0, 0, 200, b.height())) << "the label moved";
    // The switch keeps its place at the trailing end, centred on the row.
    EXPECT_EQ(style.knobFrame(QRectF(QPointF(), row), 1).right(), 300);
    EXPECT_EQ(style.trackFrame(QRectF(QPointF(), row)).center().y(), row.height() / 2);
}

TEST_F(ToogleStyleTest, MainSwitchHalfwayCrossFadesAndSlidesHalfTheWay) {
    const CustomToogleStyle style;
    const QSizeF row(300, 35);
    const QImage on = render(style, mainConfig("x", 1), row);
    const QImage half = render(style, mainConfig("x", 0.5), row);
    EXPECT_NEAR(boundingBox(half, QRect(200, 0, 100, 35), isWhite).left(), 237 + 14, 1);
    // Past the knob on the left: halfway between gray and the gradient.
    const QColor a = CustomToogleStyle::gray(), b = on.pixelColor(240, 17), m = half.pixelColor(240, 17);
    // Two layers, as the style stacks them: the gradient at half strength
    // over the popover, the gray at half strength over that.
    const QColor window = darkWindow;
    auto layered = [&](int grayValue, int gradientValue, int windowValue) {
        return 0.5 * grayValue + 0.5 * (0.5 * gradientValue + 0.5 * windowValue);
    };
    EXPECT_NEAR(m.red(), layered(a.red(), b.red(), window.red()), 3);
    EXPECT_NEAR(m.blue(), layered(a.blue(), b.blue(), window.blue()), 3);
}

// An option row ----------------------------------------------------------------

TEST_F(ToogleStyleTest, CheckMarkFillsSixteenByTwelveWhateverTheImageSize) {
    const SimpleToogleStyle style;
    for (QSize own : {QSize(50, 50), QSize(7, 3), QSize(16, 12)}) {
        SCOPED_TRACE(own.width());
        bundle->replaced["check"] = test::solidImage(own, Qt::white);
        const ToogleConfiguration on = config("Hide desktop icons", 1);
        const QSizeF row(300, style.height(on));
        const QImage image = render(style, on, row);
        // The white artwork comes out in the text colour on the light popover.
        const QRect mark = boundingBox(image, QRect(271, 0, 29, int(row.height())),
                                       [](QColor c) { return c.lightness() < 128; });
        EXPECT_EQ(mark, style.markFrame(QRectF(QPointF(), row)).toRect());
        EXPECT_EQ(mark.size(), QSize(16, 12));
        EXPECT_EQ(mark.left(), 278) << "270-point label frame and the stack's spacing";
    }
}

TEST_F(ToogleStyleTest, CheckMarkReadsOnLightAndDarkPalettesAndHidesWhileOff) {
    const SimpleToogleStyle style;
    struct Case {
        bool dark;
        qreal on;
        bool markShows;
    };
    for (const Case& c :
         {Case{false, 1, true}, Case{true, 1, true}, Case{false, 0, false}, Case{true, 0, false}}) {
        SCOPED_TRACE(QString("dark %1 on %2").arg(c.dark).arg(c.on).toStdString());
        const ToogleConfiguration configuration = config("Mute Speaker", c.on, c.dark);
        const QSizeF row(300, style.height(configuration));
        const QImage image = render(style, configuration, row);
        const QColor window = c.dark ? darkWindow : lightWindow;
        const QRect mark = boundingBox(image, style.markFrame(QRectF(QPointF(), row)).toRect(),
                                       [&](QColor p) { return !nearColour(p, window, 60); });
        EXPECT_EQ(!mark.isEmpty(), c.markShows);
        EXPECT_EQ(style.height(configuration), style.height(config("Mute Speaker", 1 - c.on, c.dark)))
            << "the row changes size with its state";
    }
}

TEST_F(ToogleStyleTest, CheckMarkIsDrawnFromDevicePixelsAtRatioTwo) {
    const SimpleToogleStyle style;
    const ToogleConfiguration on = config("Hide active apps", 1);
    const QSizeF row(300, style.height(on));
    const QImage image = render(style, on, row, 2);
    EXPECT_EQ(bundle->requestsFor("check"), QList<QSize>{QSize(32, 24)});
    // Every mark pixel in the 32 x 24 device pixels comes from the artwork
    // drawn at that size: the mark's stroke has full-strength pixels.
    const QRect frame(QPoint(556, int(row.height()) - 12), QSize(32, 24));
    const QRect mark = boundingBox(image, frame, [](QColor c) { return c.lightness() < 20; });
    EXPECT_FALSE(mark.isEmpty()) << "no crisp pixels in the mark";
    EXPECT_TRUE(QRect(556, 0, 32, int(row.height() * 2)).contains(mark));
}

TEST_F(ToogleStyleTest, OptionLabelWrapsWithinItsFrameAndTheMarkKeepsItsPlace) {
    const SimpleToogleStyle style;
    bundle->replaced["check"] = test::solidImage({16, 12}, Qt::white);
    const ToogleConfiguration on = config("An option name that is much longer than the row allows for", 1);
    const QSizeF row(300, style.height(on));
    EXPECT_GT(row.height(), style.height(config("Short", 1)));
    const QImage image = render(style, on, row);
    const QRect text =
        boundingBox(image, QRect(0, 0, 275, int(row.height())), [](QColor c) { return c.lightness() < 128; });
    EXPECT_LE(text.right(), 270);
    const QRectF mark = style.markFrame(QRectF(QPointF(), row));
    EXPECT_EQ(mark.left(), 278);
    EXPECT_EQ(mark.center().y(), row.height() / 2);
}

} // namespace
