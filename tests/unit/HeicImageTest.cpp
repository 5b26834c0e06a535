// The HEIF decoder is a library of its own with the HEVC and AV1 codecs under
// it: loaded only when a HEIF file is read, and a clear failure when it is
// missing. Each case that depends on what this process has loaded runs in a
// child process of its own.
#include "HeicImage.h"

#include "WallpaperImage.h"
#include "support/TestChild.h"
#include "support/TestImages.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using test::ChildRun;
using test::isChild;
using test::mapped;
using test::runChild;

// A PNG and a HEIC of the same picture in `dir`; false when heif-enc failed.
bool makePictures(const QTemporaryDir& dir) {
    const QString png = dir.filePath(QStringLiteral("picture.png"));
    return test::bandedPicture(64, 48).save(png) &&
           test::makeHeic(png, dir.filePath(QStringLiteral("picture.heic")));
}

// --- the children ----------------------------------------------------------

TEST(Child, LoadsTheDecoderAtTheFirstHeifFile) {
    if (!isChild("load")) GTEST_SKIP() << "runs as a child of HeicImageTest";
    QTemporaryDir dir;
    ASSERT_TRUE(makePictures(dir));
    EXPECT_FALSE(mapped("libheif.so")) << "loaded at start";

    const auto png = wallpaper::readImage(dir.filePath(QStringLiteral("picture.png")));
    ASSERT_FALSE(png.image.isNull()) << png.error.toStdString();
    EXPECT_FALSE(mapped("libheif.so")) << "loaded for a PNG file";

    for (int i = 0; i < 2; ++i) {
        const auto heic = wallpaper::readImage(dir.filePath(QStringLiteral("picture.heic")));
        ASSERT_FALSE(heic.image.isNull()) << heic.error.toStdString();
        EXPECT_EQ(heic.image.size(), QSize(64, 48));
        EXPECT_TRUE(test::near(heic.image.pixelColor(32, 4), QColor(0x20, 0xc0, 0x40)));
    }
    EXPECT_TRUE(mapped("libheif.so"));
    EXPECT_TRUE(mapped("libde265.so")) << "the HEVC decoder came not with it";
}

// The pictures come from the parent: heif-enc needs the library too.
TEST(Child, ReadsWithoutTheDecoder) {
    if (!isChild("missing")) GTEST_SKIP() << "runs as a child of HeicImageTest";
    const QDir dir(qEnvironmentVariable("VORLO_PICTURES"));
    for (int i = 0; i < 2; ++i) { // the parent counts the log line: once
        const auto heic = wallpaper::readImage(dir.filePath(QStringLiteral("picture.heic")));
        EXPECT_TRUE(heic.image.isNull());
        EXPECT_TRUE(heic.error.contains(QStringLiteral("libheif.so.1"))) << heic.error.toStdString();
    }
    const auto png = wallpaper::readImage(dir.filePath(QStringLiteral("picture.png")));
    EXPECT_FALSE(png.image.isNull()) << png.error.toStdString();
}

// --- the parents -----------------------------------------------------------

class HeicImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::isAnyChild()) GTEST_SKIP();
    }
};

TEST_F(HeicImageTest, TheDecoderIsLoadedOnlyForAHeifFile) {
    const ChildRun run = runChild("load");
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString() << run.errors.toStdString();
}

// A libheif.so.1 that is no library stands for a missing or broken one: the
// loader finds it first on LD_LIBRARY_PATH.
TEST_F(HeicImageTest, AMissingDecoderFailsTheHeifFileWithOneLogLine) {
    QTemporaryDir pictures, libs;
    ASSERT_TRUE(makePictures(pictures));
    ASSERT_TRUE(test::writeAll(libs.filePath(QStringLiteral("libheif.so.1")), "not a library\n"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), libs.path());
    env.insert(QStringLiteral("VORLO_PICTURES"), pictures.path());
    const ChildRun run = runChild("missing", env);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString() << run.errors.toStdString();
    EXPECT_EQ(run.errors.count(QStringLiteral("HEIC pictures cannot be read")), 1)
        << run.errors.toStdString();
}

TEST_F(HeicImageTest, TellsHeifFilesByTheirBrand) {
    struct Case {
        const char* name;
        QByteArray head;
        bool heif;
    };
    const auto box = [](const char* brand) {
        return QByteArray("\0\0\0\x18"
                          "ftyp",
                          8) +
               QByteArray(brand, 4) + QByteArray("\0\0\0\0mif1", 8);
    };
    const Case cases[] = {
        {"HEIC", box("heic"), true},
        {"HEIC with extensions", box("heix"), true},
        {"AVIF", box("avif"), true},
        {"a HEIF image sequence", box("hevc"), false},
        {"a plain 'mif1' brand", box("mif1"), false},
        {"an MP4 video", box("mp41"), false},
        {"cut off before the brand", box("heic").left(11), false},
        {"no ftyp box", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wallpaper::isHeif(c.head), c.heif) << c.name;
}

} // namespace
