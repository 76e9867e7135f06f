// The files and pictures screenshots are dragged out as: the drag cache key, the export data
// (stored bytes or a fresh PNG with the annotations), the export file in the private folder, and
// the drag images.

#include "tessaly/DragOut/DragExportFiles.h"
#include "tessaly/DragOut/ScreenshotDragImage.h"
#include "tessaly/DragOut/ScreenshotDragPromiseDelegate.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimeZone>

#include "PrivateRuntimeFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tessaly {
namespace {

// A private runtime folder for the duration of one test.

// Noise: any re-encoding or a redaction that kept the pixels would show.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, 0xff000000u | random.generate());
    }
    return image;
}

QString save(const QImage &image, const QString &path, const char *format)
{
    QImageWriter writer(path, format);
    writer.setText(QStringLiteral("Comment"), QStringLiteral("kept only in the stored bytes"));
    EXPECT_TRUE(writer.write(image)) << path.toStdString();
    return path;
}

Stroke redactBox(std::vector<StrokePoint> points = { { 0.25, 0.25, 1 }, { 0.75, 0.75, 1 } })
{
    Stroke stroke(QUuid::createUuid(), std::move(points), CodableColor {}, 2, Stroke::Tool::redact);
    stroke.redactStyle = Stroke::RedactStyle::solid;
    return stroke;
}

Screenshot shotWith(std::optional<QString> original, std::optional<QString> thumbnail = std::nullopt)
{
    Screenshot shot(QUuid::createUuid());
    shot.createdAt = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);
    shot.originalPath = std::move(original);
    shot.thumbnailPath = std::move(thumbnail);
    return shot;
}

QByteArray dataOf(const ScreenshotDragPromiseDelegate::ExportData &data)
{
    return std::holds_alternative<QByteArray>(data) ? std::get<QByteArray>(data) : QByteArray();
}

TEST(DragOutKey, IsTheUpperCaseIdAndTheShortestEditTimeWithAFraction)
{
    const QUuid id = QUuid::fromString(QStringLiteral("{6f1c2b7e-0a4d-4e59-9b1a-3c2d1e0f9a8b}"));
    const QString prefix = QStringLiteral("6F1C2B7E-0A4D-4E59-9B1A-3C2D1E0F9A8B-");
    struct Row {
        std::optional<qint64> editedMs;
        const char *suffix;
    };
    for (const Row &row : { Row { std::nullopt, "0.0" }, Row { 1734300000000, "1734300000.0" },
             Row { 1734300000500, "1734300000.5" }, Row { 1734300000123, "1734300000.123" },
             Row { 100, "0.1" } }) {
        Screenshot shot(id);
        if (row.editedMs)
            shot.editedAt = QDateTime::fromMSecsSinceEpoch(*row.editedMs, Qt::UTC);
        EXPECT_EQ(DragExportFiles::dragCacheKey(shot), prefix + QLatin1String(row.suffix)) << row.suffix;
    }
}

TEST(DragOutExportData, StoredPngGoesOutByteIdenticalAnythingElseAsAFreshPng)
{
    test::PrivateRuntimeFolder runtime;
    const QImage picture = noise(60, 40);
    // Without annotations the stored PNG, byte for byte (its text chunk included).
    const QString png = save(picture, runtime.path(QStringLiteral("shot.png")), "png");
    EXPECT_EQ(dataOf(ScreenshotDragPromiseDelegate::exportData(shotWith(png))), test::fileBytes(png));
    // Its background-edited variant wins when present.
    const QString variant = save(noise(30, 20), runtime.path(QStringLiteral("shot.bg.png")), "png");
    EXPECT_EQ(dataOf(ScreenshotDragPromiseDelegate::exportData(shotWith(png))), test::fileBytes(variant));
    // JPEG bytes, even under a ".png" name, are re-encoded: never the JPEG itself.
    const QString disguised = save(picture, runtime.path(QStringLiteral("photo.png")), "jpeg");
    const QByteArray reencoded = dataOf(ScreenshotDragPromiseDelegate::exportData(shotWith(disguised)));
    EXPECT_TRUE(reencoded.startsWith("\x89PNG")) << "not a PNG";
    EXPECT_NE(reencoded, test::fileBytes(disguised));
    // An empty annotation list is no annotation.
    Screenshot empty = shotWith(save(picture, runtime.path(QStringLiteral("other.png")), "png"));
    empty.annotations = std::vector<Stroke> {};
    EXPECT_EQ(dataOf(ScreenshotDragPromiseDelegate::exportData(empty)), test::fileBytes(*empty.originalPath));
    // The original gone: the thumbnail.
    const QString thumbnail = save(noise(12, 8), runtime.path(QStringLiteral("thumb.png")), "png");
    EXPECT_EQ(dataOf(ScreenshotDragPromiseDelegate::exportData(
                  shotWith(runtime.path(QStringLiteral("gone.png")), thumbnail))),
        test::fileBytes(thumbnail));
}

TEST(DragOutExportData, RedactionsAreDrawnForGoodAndUnreadableAnnotationsRefuse)
{
    test::PrivateRuntimeFolder runtime;
    const QImage picture = noise(80, 80);
    Screenshot redacted = shotWith(save(picture, runtime.path(QStringLiteral("secret.png")), "png"));
    redacted.annotations = std::vector<Stroke> { redactBox() };
    const QImage out = QImage::fromData(dataOf(ScreenshotDragPromiseDelegate::exportData(redacted)), "png");
    ASSERT_EQ(out.size(), picture.size());
    int same = 0;
    for (int y = 25; y < 55; ++y) {
        for (int x = 25; x < 55; ++x)
            same += out.pixel(x, y) == picture.pixel(x, y);
    }
    EXPECT_EQ(same, 0) << "pixels under the box survived";
    EXPECT_EQ(out.pixel(5, 5), picture.pixel(5, 5));

    Screenshot unreadable = redacted;
    unreadable.annotationsUnreadable = true;
    EXPECT_EQ(std::get<ScreenshotDragPromiseError>(ScreenshotDragPromiseDelegate::exportData(unreadable)),
        ScreenshotDragPromiseError::renderFailed);
    // A redaction that cannot be drawn safely is no export either.
    Screenshot broken = redacted;
    broken.annotations = std::vector<Stroke> { redactBox({ { 0.5, 0.5, 1 } }) };
    EXPECT_EQ(std::get<ScreenshotDragPromiseError>(ScreenshotDragPromiseDelegate::exportData(broken)),
        ScreenshotDragPromiseError::renderFailed);
    EXPECT_EQ(std::get<ScreenshotDragPromiseError>(ScreenshotDragPromiseDelegate::exportData(
                  shotWith(runtime.path(QStringLiteral("none.png"))))),
        ScreenshotDragPromiseError::sourceMissing);
}

TEST(DragOutExportFile, IsWrittenPrivatelyUnderItsKeyAndAgainWhenACleanerRemovedIt)
{
    test::PrivateRuntimeFolder runtime;
    Screenshot shot = shotWith(save(noise(20, 20), runtime.path(QStringLiteral("a.png")), "png"));
    const QString key = DragExportFiles::dragCacheKey(shot);
    auto delegate = ScreenshotDragPromiseDelegate::promiseDelegate(shot, QStringLiteral("Shot.png"));
    const std::optional<QString> file = delegate->exportFileURL();
    ASSERT_TRUE(file);
    EXPECT_EQ(*file,
        runtime.path(QStringLiteral("tessaly/TessalyDragExports/") + key + QStringLiteral("/Shot.png")));
    EXPECT_TRUE(key.endsWith(QStringLiteral("-0.0")));
    EXPECT_EQ(test::fileBytes(*file), test::fileBytes(*shot.originalPath));
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(*file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(*file).path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The same screenshot and name: the same delegate and file, not written again.
    EXPECT_EQ(ScreenshotDragPromiseDelegate::promiseDelegate(shot, QStringLiteral("Shot.png")), delegate);
    const QDateTime written = QFileInfo(*file).lastModified();
    EXPECT_EQ(delegate->exportFileURL(), file);
    // A temporary-file cleaner removed it: written again, never a dangling name.
    ASSERT_TRUE(QFile::remove(*file));
    EXPECT_EQ(delegate->exportFileURL(), file);
    EXPECT_EQ(test::fileBytes(*file), test::fileBytes(*shot.originalPath));
    (void)written;

    // An edit makes a new key, a new folder and a fresh file; the old folder stays.
    Screenshot edited = shot;
    edited.editedAt = QDateTime::fromMSecsSinceEpoch(1734300000250, Qt::UTC);
    const auto again
        = ScreenshotDragPromiseDelegate::promiseDelegate(edited, QStringLiteral("Shot.png"))->exportFileURL();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->contains(QStringLiteral("-1734300000.25/Shot.png"))) << again->toStdString();
    EXPECT_TRUE(QFile::exists(*file));
}

TEST(DragOutExportFile, APlantedLinkIsReplacedNeverWrittenThrough)
{
    test::PrivateRuntimeFolder runtime;
    Screenshot shot = shotWith(save(noise(20, 20), runtime.path(QStringLiteral("b.png")), "png"));
    const std::optional<QString> folder = DragExportFiles::exportFolder(DragExportFiles::dragCacheKey(shot));
    ASSERT_TRUE(folder);
    const QString victim = runtime.path(QStringLiteral("victim.txt"));
    QFile target(victim);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("keep me");
    target.close();
    ASSERT_TRUE(QFile::link(victim, QDir(*folder).filePath(QStringLiteral("Planted.png"))));
    const auto file = ScreenshotDragPromiseDelegate::promiseDelegate(shot, QStringLiteral("Planted.png"))
                          ->exportFileURL();
    ASSERT_TRUE(file);
    EXPECT_FALSE(QFileInfo(*file).isSymLink());
    EXPECT_EQ(test::fileBytes(victim), QByteArray("keep me"));
    EXPECT_EQ(test::fileBytes(*file), test::fileBytes(*shot.originalPath));
}

TEST(DragOutExportFile, TheWarmCacheHoldsOneScreenshot)
{
    test::PrivateRuntimeFolder runtime;
    const Screenshot a = shotWith(save(noise(10, 10), runtime.path(QStringLiteral("wa.png")), "png"));
    const Screenshot b = shotWith(save(noise(12, 12), runtime.path(QStringLiteral("wb.png")), "png"));
    ScreenshotDragPromiseDelegate::prewarmExportData(a);
    EXPECT_EQ(ScreenshotDragPromiseDelegate::cachedExportData(a), test::fileBytes(*a.originalPath));
    ScreenshotDragPromiseDelegate::prewarmExportData(b);
    EXPECT_FALSE(ScreenshotDragPromiseDelegate::cachedExportData(a));
    EXPECT_EQ(ScreenshotDragPromiseDelegate::cachedExportData(b), test::fileBytes(*b.originalPath));
    // A failed warm-up leaves the cache as it was.
    Screenshot unreadable = a;
    unreadable.annotationsUnreadable = true;
    ScreenshotDragPromiseDelegate::prewarmExportData(unreadable);
    EXPECT_TRUE(ScreenshotDragPromiseDelegate::cachedExportData(b));
}

TEST(DragOutImage, ThumbnailOfAtMost256ShownWith128OnItsLongerSide)
{
    test::PrivateRuntimeFolder runtime;
    struct Row {
        QSize pixels;
        QSize thumbnail;
        QSizeF shown;
    };
    for (const Row &row :
        { Row { { 1000, 2000 }, { 128, 256 }, { 64, 128 } }, Row { { 50, 20 }, { 50, 20 }, { 128, 51.2 } },
            Row { { 300, 300 }, { 256, 256 }, { 128, 128 } } }) {
        const QString path = save(noise(row.pixels.width(), row.pixels.height()),
            runtime.path(QStringLiteral("%1x%2.png").arg(row.pixels.width()).arg(row.pixels.height())),
            "png");
        const std::optional<DragImage> image = ScreenshotDragImage::makeImage(shotWith(path));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->image.size(), row.thumbnail);
        EXPECT_NEAR(image->size.width(), row.shown.width(), 1e-9);
        EXPECT_NEAR(image->size.height(), row.shown.height(), 1e-9);
    }
}

TEST(DragOutImage, RedactionsThatCannotBeDrawnGiveBlackAndUnreadableNothing)
{
    test::PrivateRuntimeFolder runtime;
    const QString original = save(noise(100, 50), runtime.path(QStringLiteral("o.png")), "png");
    // No thumbnail file: the original.
    Screenshot shot = shotWith(original, runtime.path(QStringLiteral("missing-thumb.png")));
    ASSERT_TRUE(ScreenshotDragImage::makeImage(shot));
    shot.annotations = std::vector<Stroke> { redactBox({ { 0.5, 0.5, 1 } }) };
    const std::optional<DragImage> black = ScreenshotDragImage::makeImage(shot);
    ASSERT_TRUE(black);
    EXPECT_EQ(black->image.size(), QSize(100, 50));
    for (QPoint at : { QPoint(0, 0), QPoint(50, 25), QPoint(99, 49) })
        EXPECT_EQ(black->image.pixel(at), qRgb(0, 0, 0));
    shot.annotationsUnreadable = true;
    EXPECT_FALSE(ScreenshotDragImage::makeImage(shot));
    EXPECT_FALSE(ScreenshotDragImage::image(shot));

    // Made once, then found in the cache under the key.
    const Screenshot plain = shotWith(original);
    EXPECT_FALSE(ScreenshotDragImage::cached(plain));
    ASSERT_TRUE(ScreenshotDragImage::image(plain));
    EXPECT_TRUE(ScreenshotDragImage::cached(plain));
}

} // namespace
} // namespace tessaly
