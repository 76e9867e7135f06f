// Share copies and their names, and the flattening that every picture leaving the program goes
// through.

#include "tessaly/Export/ShareExportCopy.h"
#include "tessaly/Export/FlattenedImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "PrivateRuntimeFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tessaly {
namespace {

// Calls the export helpers directly, in two groups. For share copies, a name is cleaned, given the
// extension of the content type and used for a byte-for-byte copy in a new folder; when there is
// no usable name or no source, the given path comes back instead. For flattening, strokes are
// drawn into the picture, and a redaction that cannot be drawn withholds the whole result, while
// other strokes are merely left out.
TEST(ShareExportCopy, FileNamesTakeTheContentTypesExtension)
{
    struct Row {
        const char *name;
        const char *type;
        const char *expected;
    };
    // An extension that already fits the type stays, whatever its case or spelling (.JPG for
    // image/jpeg). In these rows .png and .jpeg are replaced when they contradict the type, while
    // .final and .tiff are kept and the right extension is added after them.
    for (const Row &row :
        { Row { "Shot.JPG", "image/jpeg", "Shot.JPG" }, Row { "Shot.png", "image/jpeg", "Shot.jpeg" },
            Row { "Invoice 2024.final", "image/png", "Invoice 2024.final.png" },
            Row { "scan.tiff", "image/png", "scan.tiff.png" }, Row { "a.heic", "image/heic", "a.heic" },
            Row { "Shot", "image/png", "Shot.png" }, Row { "photo.jpeg", "image/png", "photo.png" } })
        EXPECT_EQ(ShareExportCopy::shareFileName(QString::fromUtf8(row.name), QString::fromLatin1(row.type)),
            QString::fromUtf8(row.expected))
            << row.name;
}

TEST(ShareExportCopy, NamesCannotLeaveTheirFolderOrHide)
{
    EXPECT_EQ(ShareExportCopy::sanitizedShareName(QStringLiteral("Meeting notes: Q3/plan")),
        QStringLiteral("Meeting notes_ Q3_plan"));
    EXPECT_EQ(ShareExportCopy::sanitizedShareName(QStringLiteral("a\tb\nc")), QStringLiteral("a_b_c"));
    // Only the two properties that matter are checked, no separator and no leading dot, so the
    // exact replacement text stays free to change.
    for (const QString &hostile : { QStringLiteral("../../etc/passwd"), QStringLiteral(".hidden"),
             QStringLiteral("a\\b"), QStringLiteral("..") }) {
        const QString safe = ShareExportCopy::sanitizedShareName(hostile);
        EXPECT_FALSE(safe.contains(u'/')) << hostile.toStdString();
        EXPECT_FALSE(safe.startsWith(u'.')) << hostile.toStdString();
    }
}

TEST(ShareExportCopy, CopiesBytesUnderTheSafeNameInANewPrivateFolder)
{
    test::PrivateRuntimeFolder runtime;
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString png = runtime.path(QStringLiteral("stored.png"));
    ASSERT_TRUE(image.save(png, "png"));
    const QString copy = ShareExportCopy::makeShareExportCopy(png, QStringLiteral("Meeting notes: Q3/plan"));
    EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("Meeting notes_ Q3_plan.png"));
    EXPECT_TRUE(copy.startsWith(runtime.path(QStringLiteral("tessaly/TessalyShareExports/"))))
        << copy.toStdString();
    EXPECT_EQ(test::fileBytes(copy), test::fileBytes(png));
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &info), 0);
    // The mask drops the file type bits of st_mode; 0600 lets only the owner read and write the
    // copy.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Two copies never share a folder.
    const QString second
        = ShareExportCopy::makeShareExportCopy(png, QStringLiteral("Meeting notes: Q3/plan"));
    EXPECT_NE(QFileInfo(second).path(), QFileInfo(copy).path());

    // JPEG bytes named .png: the name follows the bytes, the bytes are not converted.
    const QString jpeg = runtime.path(QStringLiteral("really-a-jpeg.png"));
    // The explicit format overrides the file name, which gives JPEG bytes under a .png name.
    ASSERT_TRUE(image.save(jpeg, "jpeg"));
    const QString shot = ShareExportCopy::makeShareExportCopy(jpeg, QStringLiteral("Shot.png"));
    EXPECT_EQ(QFileInfo(shot).fileName(), QStringLiteral("Shot.jpeg"));
    EXPECT_EQ(test::fileBytes(shot), test::fileBytes(jpeg));

    // Nothing to copy under: the given path back, no folder made.
    EXPECT_EQ(ShareExportCopy::makeShareExportCopy(png, QString()), png);
    // Cleaning leaves nothing usable of a name made only of dots, so it is treated like an empty
    // one.
    EXPECT_EQ(ShareExportCopy::makeShareExportCopy(png, QStringLiteral("...")), png);
    const QString missing = runtime.path(QStringLiteral("gone.png"));
    EXPECT_EQ(ShareExportCopy::makeShareExportCopy(missing, QStringLiteral("Shot")), missing);
}

TEST(FlattenedImage, ARedactionThatCannotBeDrawnGivesNothingOtherStrokesAreLeftOut)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    EXPECT_EQ(FlattenedImage::flattenedImage(image, {}), image);
    // Points are fractions of the image size: the line runs from about pixel 4 to pixel 36 on both
    // axes and so crosses (20, 20), the pixel compared below.
    Stroke pen(
        QUuid::createUuid(), { { 0.1, 0.1, 1 }, { 0.9, 0.9, 1 } }, CodableColor {}, 4, Stroke::Tool::pen);
    const std::optional<QImage> drawn = FlattenedImage::flattenedImage(image, { pen });
    ASSERT_TRUE(drawn);
    EXPECT_NE(drawn->pixel(20, 20), image.pixel(20, 20));
    // Nothing can be drawn on an empty image: pens are left out, a redaction refuses.
    EXPECT_TRUE(FlattenedImage::flattenedImage(QImage(), { pen }));
    Stroke redact(QUuid::createUuid(), { { 0.5, 0.5, 1 } }, CodableColor {}, 2, Stroke::Tool::redact);
    // The image is valid here; the single-point redaction is what cannot be drawn. The drawable
    // pen beside it does not rescue the result, since the picture would go out with the content
    // uncovered.
    EXPECT_FALSE(FlattenedImage::flattenedImage(image, { pen, redact }));
}

TEST(FlattenedImage, BlackPlaceholderTruncatesToWholePixelsAtLeastOne)
{
    const QImage black = FlattenedImage::blackPlaceholderImage(QSizeF(0.4, 300.7));
    // 0.4 truncates to 0 and is raised to 1, while 300.7 becomes 300 and is not rounded up.
    EXPECT_EQ(black.size(), QSize(1, 300));
    EXPECT_EQ(black.pixel(0, 299), qRgb(0, 0, 0));
    // Negative and NaN sizes end at 1 as well. NaN needs its own care, as converting it to an
    // integer is undefined in C++.
    EXPECT_EQ(FlattenedImage::blackPlaceholderImage(QSizeF(-3, qQNaN())).size(), QSize(1, 1));
}

} // namespace
} // namespace tessaly
