// What the widget's snapshot shows of the library's rows: each picture as others may see it (a
// redaction drawn in, nothing for annotations that cannot be read), names that change with an
// edit, and the counts by stored source name.

#include "tessaly/Shell/WidgetSnapshotProducer.h"

#include <QBuffer>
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

} // namespace
