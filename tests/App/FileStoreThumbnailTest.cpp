/*
 * Checks the JPEG thumbnails the file store makes from encoded bytes or from a picture already in
 * memory, and how they reach the disk. The first group calls the static writers with explicit
 * paths in a temporary folder, then reads back sizes, pixels, leftover files and log messages. The
 * second goes through regenerateThumbnails(), which takes its targets from a screenshot's paths
 * and burns in its redactions. There the temporary library must exist before the file store, which
 * finds its folders through it.
 */
#include "tests/App/FileStoreTestSupport.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QImageReader>

namespace tessaly {
namespace {

using namespace tessaly::test;

class FileStoreThumbnailTest : public ::testing::Test {
protected:
    // Only builds the name. Nothing is created, so tests can also use it for files that must be
    // missing.
    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QTemporaryDir m_dir;
};

TEST_F(FileStoreThumbnailTest, ThumbnailsFitTheirLongestSideAndAreNeverEnlarged)
{
    // The expected sizes follow from longest sides of 1200 pixels for the display thumbnail and
    // 800 for the hi-thumb.
    struct Case {
        QSize source;
        QSize thumbnail;
        QSize hiThumb;
    };
    // The short side is rounded: 1000 * 800 / 3000 = 266.7 gives 267. For 2400 x 1 it would come
    // to 0.5 and 0.33, but a side is never less than one pixel.
    for (const Case &c : { Case { { 3000, 1000 }, { 1200, 400 }, { 800, 267 } },
             Case { { 1000, 3000 }, { 400, 1200 }, { 267, 800 } },
             Case { { 600, 400 }, { 600, 400 }, { 600, 400 } },
             Case { { 2400, 1 }, { 1200, 1 }, { 800, 1 } } }) {
        const auto source = ImageSource::fromData(pngBytes(c.source.width(), c.source.height()));
        ASSERT_TRUE(source);
        // Each case writes over the files of the case before, so the sizes read below also depend
        // on the replacement working.
        ASSERT_TRUE(FileStore::writeThumbnail(source, path(QStringLiteral("t.jpg"))));
        ASSERT_TRUE(FileStore::writeHiThumb(source, path(QStringLiteral("t-hi.jpg"))));
        EXPECT_EQ(imageSize(path(QStringLiteral("t.jpg"))), c.thumbnail);
        EXPECT_EQ(imageSize(path(QStringLiteral("t-hi.jpg"))), c.hiThumb);
        EXPECT_EQ(QImageReader(path(QStringLiteral("t.jpg"))).format(), "jpeg");
    }
}

TEST_F(FileStoreThumbnailTest, TheDerivedHiThumbComesFromTheDisplayThumbnail)
{
    const auto source = ImageSource::fromData(pngBytes(3000, 1000));
    const FileStore::ThumbnailWrites writes = FileStore::writeThumbnailDerivingHiThumb(
        source, path(QStringLiteral("d.jpg")), path(QStringLiteral("d-hi.jpg")));
    EXPECT_TRUE(writes.thumbnailWritten);
    // False does not mean a failure here: the hi-thumb is handed back as encoded bytes, and its
    // path is left untouched for the caller.
    EXPECT_FALSE(writes.hiThumbWritten);
    ASSERT_TRUE(writes.hiThumbData);
    EXPECT_EQ(QImage::fromData(*writes.hiThumbData).size(), QSize(800, 267));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("d-hi.jpg"))));

    // These images have no defined pixels, which is enough because only their sizes are looked at.
    // The rules are the same as for the writers: no enlargement and at least one pixel a side.
    EXPECT_EQ(QImage::fromData(*FileStore::encodeHiThumb(QImage(600, 400, QImage::Format_RGB32))).size(),
        QSize(600, 400));
    EXPECT_EQ(QImage::fromData(*FileStore::encodeHiThumb(QImage(2400, 1, QImage::Format_RGB32))).size(),
        QSize(800, 1));
    // A null image gives no value rather than empty bytes.
    EXPECT_FALSE(FileStore::encodeHiThumb(QImage()).has_value());
}

TEST_F(FileStoreThumbnailTest, APictureInMemoryMakesTheThumbnailsWithoutDecodingTheBytes)
{
    // Bytes no reader recognises: any thumbnail made now can only come from the picture.
    QImage picture(3000, 1000, QImage::Format_RGB32);
    picture.fill(qRgb(200, 30, 40));
    const QByteArray bytes("stored unchanged, never decoded");
    // The bytes alone are not enough for a decoded source; a null picture gives none.
    EXPECT_FALSE(ImageSource::fromDecoded(bytes, QImage()).has_value());
    // With false for the in-place flag, the hi-thumb comes back as data, as in the deriving
    // writer. The call further down passes true and finds it on disk.
    const FileStore::FileWrites writes = FileStore::writeOriginalAndThumbnails(bytes, path(QStringLiteral("o.png")),
        path(QStringLiteral("t.jpg")), path(QStringLiteral("t-hi.jpg")), false, picture);
    // The result is an optional, so it is compared with a full optional: an empty one must not
    // pass for either outcome.
    EXPECT_EQ(writes.thumbnailWritten, std::optional<bool>(true));
    ASSERT_TRUE(writes.hiThumbData);
    EXPECT_EQ(QImage::fromData(*writes.hiThumbData).size(), QSize(800, 267));
    QFile original(path(QStringLiteral("o.png")));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), bytes);
    const QImage thumbnail(path(QStringLiteral("t.jpg")));
    EXPECT_EQ(thumbnail.size(), QSize(1200, 400));
    const QColor centre = thumbnail.pixelColor(600, 200);
    // JPEG loses some precision, so the colour is compared within 6 steps. The centre lies deep in
    // a flat area, away from edges.
    EXPECT_NEAR(centre.red(), 200, 6);
    EXPECT_NEAR(centre.green(), 30, 6);

    // In place, both thumbnails go to disk from the picture too; without it the bytes fail.
    const FileStore::FileWrites inPlace = FileStore::writeOriginalAndThumbnails(bytes, path(QStringLiteral("o2.png")),
        path(QStringLiteral("t2.jpg")), path(QStringLiteral("t2-hi.jpg")), true, picture);
    EXPECT_EQ(inPlace.thumbnailWritten, std::optional<bool>(true));
    EXPECT_EQ(imageSize(path(QStringLiteral("t2-hi.jpg"))), QSize(800, 267));
    const FileStore::FileWrites withoutPicture = FileStore::writeOriginalAndThumbnails(bytes,
        path(QStringLiteral("o3.png")), path(QStringLiteral("t3.jpg")), path(QStringLiteral("t3-hi.jpg")), false);
    // The picture is left out, so the bytes have to be decoded and that fails. The result is an
    // explicit false, not an empty optional.
    EXPECT_EQ(withoutPicture.thumbnailWritten, std::optional<bool>(false));
}

TEST_F(FileStoreThumbnailTest, TheStoredOrientationIsApplied)
{
    // A 300 x 100 JPEG whose orientation tag turns it upright as 100 x 300.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(screenshotLikeImage(300, 100)));

    ASSERT_TRUE(FileStore::writeThumbnail(ImageSource::fromData(bytes), path(QStringLiteral("r.jpg"))));
    QImageReader plain(path(QStringLiteral("r.jpg")));
    // The size must be that of the stored pixels. A thumbnail that merely carried the orientation
    // tag along would read as 300 x 100 here.
    plain.setAutoTransform(false);
    EXPECT_EQ(plain.read().size(), QSize(100, 300));
}

TEST_F(FileStoreThumbnailTest, WritingReplacesAtomicallyAndLeavesNoTemporaryFile)
{
    const QString target = path(QStringLiteral("x.jpg"));
    // The two writes use different seeds at the same size, so differing bytes show that the second
    // picture took the first one's place.
    ASSERT_TRUE(FileStore::writeThumbnail(ImageSource::fromData(pngBytes(300, 200, 1)), target));
    const QByteArray first = readFile(target);
    ASSERT_TRUE(FileStore::writeThumbnail(ImageSource::fromData(pngBytes(300, 200, 2)), target));
    EXPECT_NE(readFile(target), first);
    EXPECT_EQ(visibleFiles(m_dir.path()), QStringList { QStringLiteral("x.jpg") });
    // Staged files start with a dot and would not show in the visible listing, so the hidden ones
    // are listed separately.
    EXPECT_TRUE(hiddenFiles(m_dir.path()).isEmpty());
}

TEST_F(FileStoreThumbnailTest, TemporaryFilesAreHiddenSiblings)
{
    // A temporary file sits in the folder of its target, which keeps the final rename within one
    // file system, as an atomic replace needs. The function only forms a name, so the folder need
    // not exist.
    const QString temporary = FileStore::temporaryURL(QStringLiteral("/lib/thumbs/A.jpg"));
    EXPECT_TRUE(temporary.startsWith(QStringLiteral("/lib/thumbs/.A.jpg.tmp-")));
    // The suffix parses as a UUID, and a second call gives another, so two writers of one target
    // do not share a temporary file.
    EXPECT_FALSE(QUuid::fromString(temporary.mid(QStringLiteral("/lib/thumbs/.A.jpg.tmp-").size())).isNull());
    EXPECT_NE(temporary, FileStore::temporaryURL(QStringLiteral("/lib/thumbs/A.jpg")));
}

TEST_F(FileStoreThumbnailTest, AFailedReplaceKeepsTheDestinationAndNamesTheCause)
{
    FileStoreLogCapture log;
    const QString destination = path(QStringLiteral("keep.jpg"));
    writeFile(destination, "previous");

    // The staged file is missing, so the rename fails before the destination is touched. The
    // message holds the system's reason and the file name without its folder.
    EXPECT_FALSE(FileStore::atomicallyReplace(destination, path(QStringLiteral(".missing.tmp"))));

    EXPECT_EQ(readFile(destination), QByteArray("previous"));
    ASSERT_EQ(log.texts().size(), 1);
    EXPECT_EQ(
        log.texts().front(), QStringLiteral("atomicallyReplace: No such file or directory for keep.jpg"));

    const QString temporary = path(QStringLiteral(".new.tmp"));
    writeFile(temporary, "new");
    EXPECT_TRUE(FileStore::atomicallyReplace(destination, temporary));
    EXPECT_EQ(readFile(destination), QByteArray("new"));
    // Success uses up the staged file: it is moved, not copied.
    EXPECT_FALSE(QFile::exists(temporary));
}

TEST_F(FileStoreThumbnailTest, WritersReportEachFailureWithItsMessage)
{
    FileStoreLogCapture log;
    // Undecodable bytes give no source and no message of their own. The log below holds just the
    // three lines from the writers.
    EXPECT_FALSE(ImageSource::fromData(QByteArray("not an image")).has_value());
    EXPECT_FALSE(FileStore::writeThumbnail(std::nullopt, path(QStringLiteral("n.jpg"))));
    EXPECT_FALSE(FileStore::writeHiThumb(std::nullopt, path(QStringLiteral("n-hi.jpg"))));
    // A folder that does not exist: the encoder has no destination.
    EXPECT_FALSE(FileStore::writeThumbnail(
        ImageSource::fromData(pngBytes(20, 20)), path(QStringLiteral("missing/n.jpg"))));
    // The messages tell a missing source from a failed generation, and come in the order of the
    // calls.
    EXPECT_EQ(log.texts(),
        (QStringList { QStringLiteral("Thumbnail: nil image source for n.jpg"),
            QStringLiteral("HiThumb: nil image source for n-hi.jpg"),
            QStringLiteral("Thumbnail: generation failed for n.jpg") }));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("n.jpg"))));
}

// The library is declared before the store so that the data folder is already redirected when the
// store is built, and is still redirected when the store is destroyed.
class FileStoreRegenerationTest : public ::testing::Test {
protected:
    // Sets paths only and creates no files, so a file found later was written by the test's own
    // call.
    Screenshot withThumbnails(bool hiThumb)
    {
        Screenshot screenshot(QUuid::createUuid());
        screenshot.thumbnailPath = AppFileLocations::thumbsDirectory() + QStringLiteral("/R.jpg");
        if (hiThumb)
            screenshot.hiThumbPath = AppFileLocations::thumbsDirectory() + QStringLiteral("/R-hi.jpg");
        return screenshot;
    }
    TemporaryLibrary m_library;
    FileStore m_store;
};

TEST_F(FileStoreRegenerationTest, RewritesBothThumbnailsUnderTheirNames)
{
    const Screenshot screenshot = withThumbnails(true);
    // 1500 x 500 scales to 1200 x 400 and, for the hi-thumb, to 800 x 266.7, rounded to 267.
    test::wait(FileStore::regenerateThumbnails(screenshot, pngBytes(1500, 500)));
    EXPECT_EQ(imageSize(*screenshot.thumbnailPath), QSize(1200, 400));
    EXPECT_EQ(imageSize(*screenshot.hiThumbPath), QSize(800, 267));
}

TEST_F(FileStoreRegenerationTest, WithoutAHiThumbOnlyTheDisplayThumbnailIsWritten)
{
    test::wait(FileStore::regenerateThumbnails(withThumbnails(false), pngBytes(300, 300)));
    EXPECT_EQ(visibleFiles(m_store.thumbsURL()), QStringList { QStringLiteral("R.jpg") });
}

TEST_F(FileStoreRegenerationTest, WithoutADisplayThumbnailNothingIsWritten)
{
    Screenshot screenshot = withThumbnails(true);
    // The hi-thumb path stays set, which shows that it is not written on its own when the display
    // thumbnail has no path.
    screenshot.thumbnailPath.reset();
    test::wait(FileStore::regenerateThumbnails(screenshot, pngBytes(300, 300)));
    EXPECT_TRUE(visibleFiles(m_store.thumbsURL()).isEmpty());
}

TEST_F(FileStoreRegenerationTest, BytesThatAreNotAnImageAreLoggedOnce)
{
    FileStoreLogCapture log;
    const Screenshot screenshot = withThumbnails(true);
    test::wait(FileStore::regenerateThumbnails(screenshot, QByteArray("nope")));
    // One message covers both thumbnails, because the source is checked once before either is
    // written. It gives the whole path, unlike the writers' messages.
    EXPECT_EQ(log.texts(),
        QStringList {
            QStringLiteral("regenerateThumbnails: nil image source for %1").arg(*screenshot.thumbnailPath) });
    EXPECT_TRUE(visibleFiles(m_store.thumbsURL()).isEmpty());
}

// The thumbnails show the screenshot's redactions burnt in, as every picture made for display
// does; annotations that cannot be read leave both files as they were.
TEST_F(FileStoreRegenerationTest, TheScreenshotsRedactionsAreBurntIntoBothThumbnails)
{
    Screenshot screenshot = withThumbnails(true);
    // Stroke points are fractions of the picture, so this solid redaction spans from the top left
    // corner to half the width at the bottom: x from 0 to 150 of 300.
    screenshot.annotations = std::vector<Stroke> { Stroke(QUuid::createUuid(), { { 0, 0, 1 }, { 0.5, 1, 1 } },
        CodableColor { 0, 0, 0, 1 }, 3, Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::solid) };
    QImage white(300, 200, QImage::Format_RGB32);
    white.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(white.save(&buffer, "PNG"));
    test::wait(FileStore::regenerateThumbnails(screenshot, png));
    for (const QString &path : { *screenshot.thumbnailPath, *screenshot.hiThumbPath }) {
        const QImage written(path);
        // 300 x 200 is under both limits, so neither file is scaled and the same pixel positions
        // serve for both.
        ASSERT_EQ(written.size(), QSize(300, 200));
        // x = 60 lies inside the redacted half and x = 240 outside it. The margins of 10 and 245
        // allow for JPEG loss.
        EXPECT_LT(qGray(written.pixel(60, 100)), 10);
        EXPECT_GT(qGray(written.pixel(240, 100)), 245);
    }

    // A marker that is not an image, so that any rewrite of the file would show.
    writeFile(*screenshot.thumbnailPath, "kept");
    screenshot.annotations.reset();
    // Without annotations there is nothing to draw, yet the flag says that some exist. Writing now
    // would show the picture without its redactions, so the file must stay as it is.
    screenshot.annotationsUnreadable = true;
    test::wait(FileStore::regenerateThumbnails(screenshot, png));
    QFile kept(*screenshot.thumbnailPath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
}

TEST_F(FileStoreRegenerationTest, AStalePathResolvesToTheSameNameInTheThumbsFolder)
{
    const QString current = m_store.thumbsURL() + QStringLiteral("/S.jpg");
    writeFile(current, "old");
    Screenshot screenshot(QUuid::createUuid());
    // Only the file name of the stored path counts; its folder is replaced by the current thumbs
    // folder. The old content is no image, so the size read below can only come from the new
    // thumbnail.
    screenshot.thumbnailPath = QStringLiteral("/elsewhere/thumbs/S.jpg");
    test::wait(FileStore::regenerateThumbnails(screenshot, pngBytes(100, 50)));
    EXPECT_EQ(imageSize(current), QSize(100, 50));
}

} // namespace
} // namespace tessaly
