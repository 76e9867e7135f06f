// The door through which new screenshots enter the library, and the replacement of a known
// row's content.

#include "tessaly/Store/ScreenshotStore.h"

#include "Core/Uuid.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/SqlChunks.h"
#include "tessaly/FileStore/IngestStatements.h"
#include "tessaly/App/InProcessNotificationCenter.h"

#include <QSet>
#include <QVariantMap>

namespace tessaly {

namespace {

// The ids among the given ones that have a row.
QSet<QString> presentIDs(SqlConnection &db, const std::vector<QString> &ids)
{
    QSet<QString> present;
    forEachSqlChunk(ids, [&](std::span<const QString> chunk) {
        SqlStatement statement
            = db.prepare(QStringLiteral("SELECT \"id\" FROM \"screenshot\" WHERE \"id\" IN (%1)")
                             .arg(SqlStatement::placeholders(int(chunk.size()))));
        statement.bindRange(1, chunk);
        while (statement.step())
            present.insert(statement.text(0));
    });
    return present;
}

} // namespace

QCoro::Task<> ScreenshotStore::batchUpsert(std::vector<Screenshot> screenshots)
{
    if (screenshots.empty())
        co_return;
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    // A failed write rolls the whole list back and reaches the caller unchanged.
    auto write = database->dbWriter().write(
        [screenshots](SqlConnection &db) { return IngestStatements::upsert(db, screenshots); });
    const std::vector<Screenshot> inserted = co_await write;
    if (!self || inserted.empty())
        co_return;

    signalRowLanded();
    auto enforce = enforceLibraryCap();
    co_await enforce;
    if (!self)
        co_return;

    const QDateTime reference = clock().now();
    std::vector<QString> ids;
    ids.reserve(inserted.size());
    for (const Screenshot &row : inserted)
        ids.push_back(uuidText(row.id()));
    QSet<QString> present;
    try {
        auto read = database->dbWriter().read([ids](SqlConnection &db) { return presentIDs(db, ids); });
        present = co_await read;
    } catch (...) {
        // Without an answer every new row counts as present: a missed hook would lose its upload.
        present = QSet<QString>(ids.begin(), ids.end());
    }
    if (!self)
        co_return;

    const QDateTime recentSince = reference.addMSecs(
        -std::chrono::duration_cast<std::chrono::milliseconds>(recentInsertWindow).count());
    bool sawRecent = false;
    const Screenshot *newest = nullptr;
    for (size_t i = 0; i < inserted.size(); ++i) {
        const Screenshot &row = inserted[i];
        if (!present.contains(ids[i])) {
            qCInfo(logger()).noquote()
                << QStringLiteral("batchUpsert onInserted skipped: record %1 not found in database")
                       .arg(shortID(row.id()));
            continue;
        }
        if (hooks.onInserted)
            hooks.onInserted(row.id());
        if (!self)
            co_return;
        if (!(row.createdAt > recentSince))
            continue;
        sawRecent = true;
        if (row.trashedAt)
            continue;
        if (!newest || row.createdAt > newest->createdAt)
            newest = &row;
        insertAtTopOfFeed(row);
    }

    if (sawRecent && m_notificationCenter) {
        QVariantMap userInfo;
        if (newest)
            userInfo.insert(QString::fromLatin1(newScreenshotIDKey), QVariant::fromValue(newest->id()));
        m_notificationCenter->post(QString::fromLatin1(newScreenshotNotification), userInfo);
    }
}

void ScreenshotStore::insertAtTopOfFeed(const Screenshot &row)
{
    // The feed observation replaces this with what the database holds; until then the capture
    // shows at once. A search shows only what matches, so nothing is added while one is set.
    if (!m_searchQuery.isEmpty() || m_allLoadedIDs.contains(row.id()))
        return;
    std::vector<Screenshot> feed = m_screenshots;
    feed.insert(feed.begin(), row);
    setScreenshots(std::move(feed));
    setTotalCount(m_totalCount + 1);
    setStructuralVersion(m_structuralVersion + 1);
    rebuildAllLoaded();
}

QCoro::Task<> ScreenshotStore::commitContentReplacement(ContentReplacement replacement)
{
    auto database = m_database;
    auto write = database->dbWriter().write(
        [replacement](SqlConnection &db) { IngestStatements::replaceContent(db, replacement); });
    co_await write;
}

QCoro::Task<> ScreenshotStore::replaceContent(ContentReplacement replacement)
{
    QPointer<ScreenshotStore> self(this);
    auto commit = commitContentReplacement(replacement);
    co_await commit;
    if (!self)
        co_return;
    mutateLoadedScreenshot(replacement.id, &IngestStatements::clearIndexResults);
    if (hooks.onNeedsReindex)
        hooks.onNeedsReindex(replacement.id);
}

void ScreenshotStore::clearIndexResults(Screenshot &screenshot)
{
    IngestStatements::clearIndexResults(screenshot);
}

} // namespace tessaly
