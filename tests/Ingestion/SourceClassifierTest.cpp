// Device family and camera facts of incoming images, and the evidence that a picture is a
// screenshot.

#include "tests/Ingestion/IngestionTestSupport.h"

#include "Ingestion/ImageMetadataReader.h"
#include "Ingestion/ScreenshotEvidence.h"
#include "Ingestion/SourceClassifier.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace tessaly::test;
using S = ScreenshotSource;

TEST(SourceClassifier, AModelNameDecidesTheFamilyWhateverTheSize)
{
    struct Case {
        const char *model;
        int width, height;
        S expected;
    };
    const Case cases[] = {
        { "Apple Watch Series 9", 1920, 1080, S::watch },
        { "iPad Pro", 396, 484, S::ipad },
        { "iPhone 15", 1179, 2556, S::iphone },
        { "iPhone 15", 1920, 720, S::carplay },
        { "iPhone 15", 720, 1920, S::carplay },
    };
    for (const Case &c : cases) {
        const QByteArray bytes = jpegWithExif(8, 8, QByteArray("Apple"), QByteArray(c.model), QByteArray("17.1"));
        const auto result = SourceClassifier::classify(bytes, c.width, c.height, S::macos);
        EXPECT_EQ(result.source, c.expected) << c.model << " " << c.width << "x" << c.height;
        ASSERT_TRUE(result.metadata);
        EXPECT_EQ(result.metadata->model, QString::fromLatin1(c.model));
        EXPECT_EQ(result.metadata->make, QStringLiteral("Apple"));
        EXPECT_EQ(result.metadata->software, QStringLiteral("17.1"));
    }
}

TEST(SourceClassifier, MakeDefaultsToAppleAndAnEmptyModelGivesNoMetadata)
{
    const auto noMake = SourceClassifier::classify(jpegWithExif(8, 8, std::nullopt, QByteArray("iPad Air")), S::macos);
    ASSERT_TRUE(noMake.metadata);
    EXPECT_EQ(noMake.metadata->make, QStringLiteral("Apple"));
    EXPECT_EQ(noMake.metadata->software, std::nullopt);
    EXPECT_EQ(noMake.source, S::ipad);

    const auto emptyModel = SourceClassifier::classify(jpegWithExif(8, 8, QByteArray("Canon"), QByteArray("")), S::macos);
    EXPECT_FALSE(emptyModel.metadata);
    EXPECT_EQ(emptyModel.source, S::macos);
}

TEST(SourceClassifier, ThePngExifChunkIsReadToo)
{
    const auto result = SourceClassifier::classify(pngWithExif(8, 8, QByteArray("Apple"), QByteArray("iPhone 14")), S::macos);
    EXPECT_EQ(result.source, S::iphone);
    ASSERT_TRUE(result.metadata);
    EXPECT_EQ(result.metadata->model, QStringLiteral("iPhone 14"));
}

TEST(SourceClassifier, SizeAndHintRulesWithoutMetadata)
{
    const QByteArray plain = png(8, 8);
    struct Case {
        std::optional<int64_t> width, height;
        std::optional<S> hint;
        S expected;
    };
    const Case cases[] = {
        { 396, 484, S::macos, S::watch },
        { 484, 396, S::macos, S::watch },
        { 1280, 720, S::iphone, S::carplay },
        { 1280, 720, std::nullopt, S::carplay },
        { 1280, 720, S::macos, S::macos },
        { 1920, 1080, S::macos, S::macos },
        { 0, 484, S::ipad, S::ipad },
        { std::nullopt, std::nullopt, std::nullopt, S::iphone },
    };
    for (const Case &c : cases)
        EXPECT_EQ(SourceClassifier::classify(plain, c.width, c.height, c.hint).source, c.expected);
    const auto notAnImage = SourceClassifier::classify(QByteArray("not an image"), std::nullopt);
    EXPECT_EQ(notAnImage.source, S::iphone);
    EXPECT_FALSE(notAnImage.metadata);
}

TEST(ScreenshotEvidence, FileNamesOfTheCommonLinuxScreenshotTools)
{
    const char *screenshots[] = { "Screenshot from 2024-05-01 10-11-12.png", "Screenshot_20240501_101112.png",
        "Screenshot_2024-05-01_10-11-12.png", "Screenshot at 2024-05-01 10-11-12.png", "screenshot.jpg",
        "Bildschirmfoto vom 2024-05-01 10-11-12.png", "2024-05-01_10-11.png", "2024-05-01_10-11-12_1.png",
        "2024-05-01-101112_1920x1080_scrot.png", "20240501_10h11m12s_grim.png", "ksnip_20240501-101112.png",
        "Selection_001.png", "Снимок экрана от 2024-05-01 10-11-12.png", "Screen Shot 2024-05-01.png" };
    for (const char *name : screenshots)
        EXPECT_TRUE(ScreenshotEvidence::isScreenshotFileName(QString::fromUtf8(name))) << name;
    const char *others[] = { "holiday.jpg", "IMG_2024.jpg", "my screenshot notes.png", "2024-05-01.png", "scrot.png" };
    for (const char *name : others)
        EXPECT_FALSE(ScreenshotEvidence::isScreenshotFileName(QString::fromUtf8(name))) << name;
}

TEST(ScreenshotEvidence, ToolNamesInPngTextChunksAndExifSoftware)
{
    EXPECT_TRUE(ScreenshotEvidence::imageNamesScreenshotTool(png(8, 8, 0, { { "Software", "gnome-screenshot" } })));
    EXPECT_TRUE(ScreenshotEvidence::imageNamesScreenshotTool(png(8, 8, 0, { { "Software", "Spectacle" } })));
    EXPECT_TRUE(ScreenshotEvidence::imageNamesScreenshotTool(
        jpegWithExif(8, 8, QByteArray("x"), QByteArray("y"), QByteArray("Flameshot 12"))));
    EXPECT_FALSE(ScreenshotEvidence::imageNamesScreenshotTool(png(8, 8, 0, { { "Software", "GIMP 2.10" } })));
    EXPECT_FALSE(ScreenshotEvidence::imageNamesScreenshotTool(jpegWithExif(8, 8, QByteArray("Canon"), QByteArray("EOS R6"))));
    EXPECT_FALSE(ScreenshotEvidence::imageNamesScreenshotTool(QByteArray("\x89PNG garbage")));
}

TEST(ImageMetadataReader, CutShortImagesAreRecognised)
{
    const QByteArray whole = png(16, 16);
    const QByteArray jpeg = encodedImage(16, 16, "jpg");
    const struct {
        const char *name;
        QByteArray data;
        bool complete;
    } cases[] = {
        { "whole PNG", whole, true },
        { "PNG without its closing chunk", whole.left(whole.size() - 12), false },
        { "PNG cut inside its closing chunk", whole.left(whole.size() - 4), false },
        { "PNG cut short in its data", whole.left(whole.size() - 20), false },
        // Padding after the end, as some writers and copies leave: the picture is all there.
        { "PNG with bytes after its end", whole + QByteArray("padding after the end"), true },
        { "PNG with zeros after its end", whole + QByteArray(32, '\0'), true },
        { "whole JPEG", jpeg, true },
        { "JPEG cut short", jpeg.left(jpeg.size() / 2), false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ImageMetadataReader::looksComplete(c.data), c.complete) << c.name;
    EXPECT_EQ(ImageMetadataReader::pixelSize(whole), QSize(16, 16));
    EXPECT_EQ(ImageMetadataReader::pixelSize(QByteArray("text")), std::nullopt);
}

} // namespace
} // namespace tessaly
