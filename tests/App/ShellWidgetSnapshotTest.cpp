// What the widget's snapshot shows of the library's rows: each picture as others may see it (a
// redaction drawn in, nothing for annotations that cannot be read), names that change with an
// edit, and the counts by stored source name; a missing picture is looked for again, and the
// snapshot written again only once it has come.

#include "tessaly/Shell/WidgetSnapshotProducer.h"

#include "Core/ManualClock.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "WidgetShared/WidgetSnapshotStore.h"
#include "tests/support/TaskWait.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

Screenshot rowWithPicture(const QTemporaryDir &dir, int n)
{
    Screenshot row(QUuid::createUuid());
    row.source = Screenshot::Source::macos;
    row.createdAt = QDateTime(QDate(2026, 12, 10 + n), QTime(9, 0), Qt::UTC);
    QImage picture(800, 400, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QString path = dir.filePath(QStringLiteral("thumb-%1.png").arg(n));
    EXPECT_TRUE(picture.save(path));
    row.thumbnailPath = path;
    return row;
}

QImage decoded(const QByteArray &bytes)
{
    return QImage::fromData(bytes);
}

TEST(WidgetSnapshotProducer, PicturesAreTheRedactionSafeOnesScaledDown)
{
    QTemporaryDir dir;
    const Screenshot plain = rowWithPicture(dir, 1);
    Screenshot redacted = rowWithPicture(dir, 2);
    // A solid redaction over the left half (top-left origin, as strokes are stored).
    redacted.annotations
        = std::vector<Stroke> { Stroke(QUuid::createUuid(), { { 0.0, 0.0, 1 }, { 0.5, 1.0, 1 } },
            CodableColor {}, 1, Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::solid) };
    Screenshot unreadable = rowWithPicture(dir, 3);
    unreadable.annotationsUnreadable = true;
    const std::vector<Screenshot> rows { plain, redacted, unreadable };

    const WidgetSnapshot snapshot = WidgetSnapshotProducer::snapshotOf(rows,
        { { Screenshot::Source::macos, 3 }, { Screenshot::Source::iphone, 2 } }, 0,
        QDateTime(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(snapshot.totalCount, 5);
    EXPECT_EQ(snapshot.sourceCounts.at(QStringLiteral("macos")), 3);
    EXPECT_EQ(snapshot.sourceCounts.at(QStringLiteral("iphone")), 2);
    ASSERT_EQ(snapshot.recent.size(), 3u);

    const WidgetSnapshotStore::Thumbnails thumbnails
        = WidgetSnapshotProducer::thumbnailsOf(rows, snapshot.recent);
    ASSERT_EQ(thumbnails.size(), 2u) << "no picture for annotations that cannot be read";
    EXPECT_EQ(thumbnails[0].first.id, plain.id());
    EXPECT_EQ(thumbnails[1].first.id, redacted.id());
    const QImage plainPicture = decoded(thumbnails[0].second);
    EXPECT_EQ(plainPicture.size(), QSize(360, 180));
    EXPECT_GT(qGray(plainPicture.pixel(90, 90)), 200);
    const QImage redactedPicture = decoded(thumbnails[1].second);
    ASSERT_FALSE(redactedPicture.isNull());
    EXPECT_LT(qGray(redactedPicture.pixel(90, 90)), 128)
        << "the redaction is drawn into the widget's picture";
    EXPECT_GT(qGray(redactedPicture.pixel(300, 90)), 200);
}

TEST(WidgetSnapshotProducer, AThumbnailsNameIsOneComponentAndChangesWithAnEdit)
{
    QTemporaryDir dir;
    Screenshot row = rowWithPicture(dir, 1);
    const QString before = WidgetSnapshotProducer::thumbnailFileName(row);
    EXPECT_TRUE(before.startsWith(row.id().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('-')));
    EXPECT_TRUE(before.endsWith(QStringLiteral(".jpg")));
    EXPECT_FALSE(before.contains(QLatin1Char('/')));
    EXPECT_EQ(WidgetSnapshotProducer::thumbnailFileName(row), before);
    row.contentRevision += 1;
    EXPECT_NE(WidgetSnapshotProducer::thumbnailFileName(row), before);
}

// The newest row's thumbnail is still on its way: the first snapshot goes without its picture,
// each look after a quiet period that finds it still missing leaves the files as they are, and
// the look after it came writes the snapshot with it.
TEST(WidgetSnapshotProducer, AMissingPictureIsLookedForAndWrittenOnceItCame)
{
    ManualClock clock(QDateTime(QDate(2026, 12, 20), QTime(12, 0), Qt::UTC));
    std::shared_ptr<AppDatabase> database = AppDatabase::inMemory(clock);
    database->migrate();
    Screenshot row(QUuid::createUuid());
    row.sourceLocalId = row.id().toString();
    row.sha256 = row.id().toRfc4122();
    row.source = Screenshot::Source::macos;
    row.createdAt = clock.now().addSecs(-60);
    row.thumbnailPath = row.id().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
    // Where the library keeps it, and where the snapshot's reading of the row looks.
    const QString thumbnail = AppFileLocations::thumbsPathPrefix() + *row.thumbnailPath;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(thumbnail).path()));
    test::wait(database->dbWriter().write([row](SqlConnection &c) { ScreenshotRow::insert(c, row); }));

    WidgetSnapshotProducer producer({ database, &clock, std::nullopt, false });
    int written = 0, unchanged = 0;
    QObject::connect(&producer, &WidgetSnapshotProducer::snapshotWritten, [&] { ++written; });
    QObject::connect(&producer, &WidgetSnapshotProducer::snapshotUnchanged, [&] { ++unchanged; });
    const auto pictures = [] {
        const auto snapshot = WidgetSnapshotStore::read();
        return snapshot && snapshot->recent.size() == 1
            && QFile::exists(WidgetSnapshotStore::thumbnailURL(snapshot->recent.front()).value_or(QString()));
    };
    producer.start();
    ASSERT_TRUE(test::processEventsUntil([&] { return written == 1; }));
    EXPECT_FALSE(pictures());
    const QDateTime firstWrite = QFileInfo(*WidgetSnapshotStore::snapshotURL()).lastModified();

    clock.advance(WidgetSnapshotProducer::quietPeriod);
    ASSERT_TRUE(test::processEventsUntil([&] { return unchanged == 1; }));
    EXPECT_EQ(written, 1) << "the same snapshot is not written again while its picture is missing";
    EXPECT_EQ(QFileInfo(*WidgetSnapshotStore::snapshotURL()).lastModified(), firstWrite);

    QImage picture(800, 400, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(thumbnail));
    clock.advance(WidgetSnapshotProducer::quietPeriod);
    ASSERT_TRUE(test::processEventsUntil([&] { return written == 2; }));
    EXPECT_TRUE(pictures());

    // Nothing is missing any more: no further look.
    clock.advance(WidgetSnapshotProducer::quietPeriod * 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(written, 2);
    EXPECT_EQ(unchanged, 1);
}

} // namespace
