// The file store's ingest through the real library store, and the store's need of a file store.

#include "tests/App/StoreTestSupport.h"

#include "Core/Sha256.h"
#include "Persistence/AppFileLocations.h"
#include "Core/Uuid.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlStatement.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <stdexcept>

namespace tessaly {
namespace {

using namespace tessaly::test;
using Outcome = FileStore::IngestOutcome;

QByteArray png(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(230, 230, 225));
    QPainter painter(&image);
    painter.fillRect(4, 4, width / 2, height / 3, QColor(30 + seed * 40 % 200, 80, 120));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class StoreFileStoreTest : public ::testing::Test {
protected:
    IngestedScreenshot input(const QByteArray &bytes, const QString &localId)
    {
        IngestedScreenshot in;
        in.localId = localId;
        in.createdAt = f.clock.now();
        in.imageData = bytes;
        const QImage image = QImage::fromData(bytes);
        in.width = image.width();
        in.height = image.height();
        return in;
    }
    Outcome ingest(const QByteArray &bytes, const QString &localId = QStringLiteral("capture-1"))
    {
        const Outcome outcome = wait(f.files->ingest(input(bytes, localId), Screenshot::Source::macos, *f.store));
        wait(f.files->waitForBackgroundWork());
        return outcome;
    }
    std::vector<Screenshot> rows()
    {
        return f.read([](SqlConnection &db) {
            SqlStatement statement
                = db.query(QStringLiteral("SELECT %1 FROM \"screenshot\"").arg(ScreenshotRow::selectList()));
            return ScreenshotRow::fetchAll(statement);
        });
    }

    // Rows keep file names; the fixture's file store keeps its files in the fixture's folder.
    QString original(const Screenshot &row) const
    {
        return f.files->originalsURL() + QLatin1Char('/') + AppFileLocations::fileName(*row.originalPath);
    }
    QString thumb(const std::optional<QString> &path) const
    {
        return f.files->thumbsURL() + QLatin1Char('/') + AppFileLocations::fileName(path.value_or(QString()));
    }

    StoreFixture f;
};

TEST_F(StoreFileStoreTest, ANewScreenshotADuplicateAndANewVersionGoThroughTheLibraryStore)
{
    std::vector<QString> hooks;
    f.store->hooks.onInserted = [&](const QUuid &) { hooks.push_back(QStringLiteral("inserted")); };
    f.store->hooks.onNeedsReindex = [&](const QUuid &) { hooks.push_back(QStringLiteral("reindex")); };
    f.store->hooks.onUpdated = [&](const QUuid &) { hooks.push_back(QStringLiteral("updated")); };

    const QByteArray first = png(640, 400, 1);
    ASSERT_EQ(ingest(first, QStringLiteral("doc")), Outcome::inserted);
    std::vector<Screenshot> stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    const Screenshot row = stored.front();
    EXPECT_EQ(readFile(original(row)), first);
    ASSERT_TRUE(row.hiThumbPath.has_value()); // the completion patched the row
    EXPECT_TRUE(QFile::exists(thumb(row.hiThumbPath)));
    EXPECT_EQ(f.store->totalCount(), 1);

    EXPECT_EQ(ingest(first, QStringLiteral("other")), Outcome::duplicate);
    EXPECT_EQ(rows().size(), 1u);

    const QByteArray second = png(320, 320, 2);
    ASSERT_EQ(ingest(second, QStringLiteral("doc")), Outcome::inserted);
    stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().id(), row.id());
    EXPECT_EQ(stored.front().sha256, Sha256::hash(second));
    EXPECT_EQ(readFile(original(row)), second);
    EXPECT_EQ(QImage(thumb(row.thumbnailPath)).size(), QSize(320, 320));
    EXPECT_EQ(hooks, (std::vector<QString> { QStringLiteral("inserted"), QStringLiteral("reindex"),
                         QStringLiteral("updated") }));
}

TEST_F(StoreFileStoreTest, AHookThatThrowsAfterTheRowCommittedLeavesTheIngestStoredWithItsFiles)
{
    f.store->hooks.onInserted = [](const QUuid &) { throw std::runtime_error("a hook after the commit failed"); };

    EXPECT_EQ(ingest(png(500, 300, 3)), Outcome::inserted);

    const std::vector<Screenshot> stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(QFile::exists(original(stored.front())));
    EXPECT_TRUE(QFile::exists(thumb(stored.front().thumbnailPath)));
}

TEST_F(StoreFileStoreTest, AStoreCannotBeBuiltWithoutAFileStore)
{
    ScreenshotStore::Services services = f.baseServices();
    services.fileStore = nullptr;
    EXPECT_THROW(ScreenshotStore(f.library->database, services), std::invalid_argument);
}

} // namespace
} // namespace tessaly
