// The Qt tray backend's icons: an image shown before brings back the icon made
// for it, so Qt's pixmap cache, keyed by icon, does not grow at every switch.
#include "platform/tray/QtTrayIcon.h"

#include <QImage>
#include <gtest/gtest.h>
#include <set>

namespace {

QImage filled(Qt::GlobalColor colour) {
    QImage image(22, 22, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

TEST(QtTrayIconTest, AnImageShownBeforeGetsItsIconBack) {
    platform::QtTrayIcon tray;
    std::set<qint64> icons;
    for (int i = 0; i < 50; ++i) {
        // A fresh image each time, as the bundle renders one per switch.
        tray.setImage(filled(i % 2 ? Qt::red : Qt::darkGreen));
        icons.insert(tray.icon().cacheKey());
    }
    EXPECT_EQ(icons.size(), 2u);

    tray.setImage(filled(Qt::darkGreen));
    const qint64 green = tray.icon().cacheKey();
    tray.setImage(filled(Qt::blue));
    EXPECT_NE(tray.icon().cacheKey(), green) << "another image kept the old icon";
    EXPECT_EQ(tray.icon().pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              filled(Qt::blue));
}

// Images beyond the few kept are made into icons again, and shown right.
TEST(QtTrayIconTest, ManyImagesStillShowEach) {
    platform::QtTrayIcon tray;
    const Qt::GlobalColor colours[] = {Qt::red,     Qt::green,  Qt::blue, Qt::cyan,
                                       Qt::magenta, Qt::yellow, Qt::red};
    for (Qt::GlobalColor colour : colours) {
        tray.setImage(filled(colour));
        EXPECT_EQ(tray.icon().pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  filled(colour))
            << colour;
    }
}

} // namespace
