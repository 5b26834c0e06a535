// One decode bound for the picture the preferences accept and the cover
// shows: Qt's image allocation limit, which holds for the whole process and
// is set once at start-up; reading a wallpaper never changes it.
#include "Libraries/CoverWindow.h"
#include "WallpaperImage.h"
#include "platform/windows/FakeWindows.h"
#include "platform/windowserver/FakeWindowServer.h"
#include "support/Fakes.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

struct LimitCase {
    const char* name;
    bool setAtStart; // as main() does; otherwise Qt's own default
};

class DecodeLimit : public ::testing::TestWithParam<LimitCase> {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        // 6000 x 6000 decodes to 144 MiB of 32-bit pixels: over Qt's default
        // of 128 MiB, within the wallpaper bound of 256 MiB.
        QImage big(6000, 6000, QImage::Format_RGB32);
        big.fill(QColor(0x20, 0x90, 0x40));
        ASSERT_TRUE(big.save(path(), "png", 90));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static QString path() { return dir->filePath(QStringLiteral("wallpaper.png")); }
    static QTemporaryDir* dir;
};
QTemporaryDir* DecodeLimit::dir = nullptr;

TEST_P(DecodeLimit, ThePreferencesAcceptWhatTheCoverShows) {
    const int qtDefault = QImageReader::allocationLimit();
    if (GetParam().setAtStart) wallpaper::setDecodeLimit();
    const int limit = QImageReader::allocationLimit();

    const bool accepted = !wallpaper::readImage(path()).image.isNull(); // as the copy reads it
    EXPECT_EQ(QImageReader::allocationLimit(), limit) << "reading a wallpaper changed the process-wide limit";

    auto* server = test::installFake<platform::WindowServer, platform::FakeWindowServer>();
    test::installFake<platform::Windows, platform::FakeWindows>();
    server->displayBounds = QRectF(0, 0, 200, 100);
    testing::internal::CaptureStdout();
    const CoverWindow cover(QUrl::fromLocalFile(path()));
    testing::internal::GetCapturedStdout();
    const bool shown = cover.window()->grab().toImage().pixelColor(100, 50) == QColor(0x20, 0x90, 0x40);
    cover.window()->close();

    EXPECT_EQ(accepted, shown) << "accepted by the preferences: " << accepted
                               << ", shown by the cover: " << shown;
    EXPECT_EQ(accepted, GetParam().setAtStart);
    QImageReader::setAllocationLimit(qtDefault);
}

INSTANTIATE_TEST_SUITE_P(Starts, DecodeLimit,
                         ::testing::Values(LimitCase{"QtDefault", false}, LimitCase{"SetAtStart", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
