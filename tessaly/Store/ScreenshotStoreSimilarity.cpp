// Finding the screenshots that look like a given one, by their redaction-safe feature prints.

#include "tessaly/Store/ScreenshotStore.h"

#include "Core/Uuid.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/SqlChunks.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "VisionTypes/FeaturePrint.h"
#include "tessaly/Store/ScreenshotFeaturePrintRow.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace tessaly {

namespace {

// Only artefacts of the current content, not awaiting re-indexing, with a safe print, and never
// a screenshot in the Trash.
const QStringList commonLines {
    QStringLiteral("SELECT screenshot.id, a.safeFeaturePrint AS featurePrint"),
    QStringLiteral("FROM screenshot"),
    QStringLiteral("JOIN screenshot_intelligence_artifact a"),
    QStringLiteral("  ON a.screenshotId = screenshot.id"),
    QStringLiteral(" AND a.contentRevision = screenshot.contentRevision"),
};
// Limits a query to the newest live screenshots, as many as the library cap allows. The id breaks
// ties between equal dates, so the cut falls at the same row for the reference and for the pages.
// Its placeholder comes after those of the WHERE lines, which fixes the binding order.
const QString windowLine = QStringLiteral("  AND id IN (SELECT id FROM screenshot WHERE trashedAt IS NULL "
                                          "ORDER BY createdAt DESC, id ASC LIMIT ?)");

// The lines passed in must start with WHERE, since the common part ends inside the join condition.
QString statement(const QStringList &lines)
{
    return (commonLines + lines).join(QLatin1Char('\n'));
}

QString referenceSql(bool windowed)
{
    QStringList lines { QStringLiteral("WHERE screenshot.id = ? AND a.safeFeaturePrint IS NOT NULL"),
        QStringLiteral("  AND a.needsReindexing = 0 AND screenshot.trashedAt IS NULL") };
    if (windowed)
        lines.append(windowLine);
    return statement(lines);
}

// Pages by id instead of by offset: each page takes up after the cursor, so rows added or removed
// between two reads do not shift the ones still to come. This needs the ascending order by id.
QString pageSql(bool windowed)
{
    QStringList lines { QStringLiteral("WHERE a.safeFeaturePrint IS NOT NULL AND a.needsReindexing = 0"),
        QStringLiteral("  AND screenshot.trashedAt IS NULL AND screenshot.id > ?") };
    if (windowed) {
        lines.append(windowLine);
        lines.append(QStringLiteral("ORDER BY id ASC LIMIT ?"));
    } else {
        lines.append(QStringLiteral("ORDER BY screenshot.id ASC LIMIT ?"));
    }
    return statement(lines);
}

ScreenshotFeaturePrintRow decodeRow(const SqlStatement &row)
{
    // An id that cannot be parsed gets a random one, which fetchScreenshots will not find and so
    // drops. Paging is unaffected, because the cursor is the column's text and not this value.
    const QUuid id = parseUuid(row.text(0)).value_or(QUuid::createUuid());
    return { id, row.column<std::optional<QByteArray>>(1) };
}

// Ranks one page off the main thread: the limit nearest prints, nearest first.
std::vector<ScreenshotStore::RankedID> rankPage(const std::vector<ScreenshotFeaturePrintRow> &page,
    const QByteArray &reference, const std::optional<QUuid> &excluding, int64_t limit)
{
    std::vector<ScreenshotStore::RankedID> ranked;
    const std::optional<FeaturePrint> referencePrint = FeaturePrint::decode(reference);
    // Without a readable reference there is nothing to measure against, so the page yields no
    // candidates.
    if (!referencePrint)
        return ranked;
    for (const ScreenshotFeaturePrintRow &row : page) {
        // The excluded screenshot is the reference itself, which would otherwise compete as its
        // own match.
        if ((excluding && row.id == *excluding) || !row.featurePrint)
            continue;
        const std::optional<FeaturePrint> print = FeaturePrint::decode(*row.featurePrint);
        if (!print)
            continue;
        // Prints that yield no distance to each other are skipped like unreadable ones.
        if (const std::optional<float> distance = referencePrint->distance(*print))
            ScreenshotStore::insertRanked(ranked, { *distance, row.id }, limit);
    }
    return ranked;
}

} // namespace

// Keeps list sorted by distance and at most limit long; the list passed in must already be sorted.
// With limit 3 and distances 0.1, 0.4, 0.7, a new 0.2 goes second and 0.7 drops out, while a new
// 0.7 is turned away.
void ScreenshotStore::insertRanked(std::vector<RankedID> &list, RankedID pair, int64_t limit)
{
    // Must come first: with a limit of 0, the next test would call back() on an empty list.
    if (limit <= 0)
        return;
    if (int64_t(list.size()) >= limit && pair.first >= list.back().first)
        return;
    // Finds the place after equal distances, so of two equal matches the one found earlier stays
    // ahead.
    const auto position = std::upper_bound(list.begin(), list.end(), pair.first,
        [](float distance, const RankedID &element) { return distance < element.first; });
    list.insert(position, std::move(pair));
    if (int64_t(list.size()) > limit)
        list.pop_back();
}

std::optional<QByteArray> ScreenshotStore::referenceFeaturePrint(
    SqlConnection &db, const QUuid &id, std::optional<int64_t> libraryCap)
{
    // The presence of the cap picks both the SQL text and the number of bound values; the two must
    // change together.
    SqlStatement statement = db.prepare(referenceSql(libraryCap.has_value()));
    if (libraryCap)
        statement.bindAll(uuidText(id), *libraryCap);
    else
        statement.bindAll(uuidText(id));
    // No row can mean an unknown id, a screenshot in the Trash or outside the cap, or a print that
    // is absent, outdated or awaiting re-indexing. Callers cannot tell these apart.
    if (!statement.step())
        return std::nullopt;
    return decodeRow(statement).featurePrint;
}

std::vector<ScreenshotFeaturePrintRow> ScreenshotStore::featurePrintPage(SqlConnection &db,
    const QString &cursor, std::optional<int64_t> libraryCap, int64_t pageSize, QString *lastIDText)
{
    SqlStatement statement = db.prepare(pageSql(libraryCap.has_value()));
    // Bound in the order in which the placeholders appear in the text: cursor, cap, page size.
    if (libraryCap)
        statement.bindAll(cursor, *libraryCap, pageSize);
    else
        statement.bindAll(cursor, pageSize);
    std::vector<ScreenshotFeaturePrintRow> rows;
    while (statement.step()) {
        rows.push_back(decodeRow(statement));
        // Overwritten for each row, so it ends as the last id of the page; an empty page leaves it
        // untouched.
        if (lastIDText)
            *lastIDText = statement.text(0);
    }
    return rows;
}

// Works in three steps: read the reference print, rank the library against it, then load the
// ranked rows. They are separate reads, so a row deleted in between is simply missing from the
// result.
QCoro::Task<std::vector<Screenshot>> ScreenshotStore::findSimilar(QUuid to, int64_t limit)
{
    QPointer<ScreenshotStore> self(this);
    // A local copy, so that the coroutine does not have to go through the store, which may be
    // destroyed while it is suspended.
    auto database = m_database;
    const std::optional<int64_t> cap = effectiveLibraryCap();
    std::optional<QByteArray> reference;
    try {
        auto read = database->dbWriter().read(
            [to, cap](SqlConnection &db) { return referenceFeaturePrint(db, to, cap); });
        reference = co_await read;
    } catch (...) {
        if (self)
            qCCritical(logger()).noquote() << QStringLiteral("findSimilar reference fetch failed: %1")
                                                  .arg(errorDescription(std::current_exception()));
        co_return std::vector<Screenshot> {};
    }
    // scanSimilar is a member call, so the store must still exist at this point.
    if (!self || !reference)
        co_return std::vector<Screenshot> {};
    auto scan = scanSimilar(*reference, to, limit);
    std::vector<QUuid> ids = co_await scan;
    if (!self)
        co_return std::vector<Screenshot> {};
    auto fetch = fetchScreenshots(std::move(ids));
    co_return co_await fetch;
}

QCoro::Task<std::vector<QUuid>> ScreenshotStore::scanSimilar(
    QByteArray featurePrint, std::optional<QUuid> excluding, int64_t limit)
{
    auto ranking = similarScreenshotIDs(std::move(featurePrint), excluding, limit);
    const std::vector<RankedID> ranked = co_await ranking;
    std::vector<QUuid> ids;
    ids.reserve(ranked.size());
    for (const RankedID &pair : ranked)
        ids.push_back(pair.second);
    co_return ids;
}

// Walks the library page by page and merges each page's nearest prints into one short list. That
// loses nothing: a print beaten by limit others on its own page cannot be among the nearest limit
// overall. With a limit of 10, three pages hand over at most 30 pairs, of which 10 remain.
QCoro::Task<std::vector<ScreenshotStore::RankedID>> ScreenshotStore::similarScreenshotIDs(
    QByteArray featurePrint, std::optional<QUuid> excluding, int64_t limit)
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    // Taken once, so that the same cap holds for all pages of the scan.
    const std::optional<int64_t> cap = effectiveLibraryCap();
    std::vector<RankedID> candidates;
    QString cursor;
    while (true) {
        std::vector<ScreenshotFeaturePrintRow> page;
        QString lastIDText;
        try {
            // The cursor is captured by value and the last id is returned with the rows, so the
            // read shares no variable with the suspended coroutine.
            auto read = database->dbWriter().read([cursor, cap](SqlConnection &db) {
                QString last;
                auto rows = featurePrintPage(db, cursor, cap, similarityPageSize, &last);
                return std::make_pair(std::move(rows), std::move(last));
            });
            auto result = co_await read;
            page = std::move(result.first);
            lastIDText = std::move(result.second);
        } catch (...) {
            if (self)
                qCCritical(logger()).noquote() << QStringLiteral("similarity scan failed: %1")
                                                      .arg(errorDescription(std::current_exception()));
            // A failed page discards the candidates found so far; a partial ranking would look
            // like a complete one.
            co_return std::vector<RankedID> {};
        }
        if (!self)
            co_return std::vector<RankedID> {};
        // Only an empty page ends the scan; a short one may be followed by rows committed since.
        if (page.empty())
            break;
        // Advances even when ranking skips each row of the page. As the next page asks for greater
        // ids only, no page is read twice.
        cursor = lastIDText;
        // The ranking owns its page and print, because it runs detached and may still be running
        // when the store is gone.
        QFuture<std::vector<RankedID>> ranking = runDetached(
            TaskPriority::userInitiated, [page = std::move(page), featurePrint, excluding, limit] {
                return rankPage(page, featurePrint, excluding, limit);
            });
        const std::vector<RankedID> ranked = co_await ranking;
        if (!self)
            co_return std::vector<RankedID> {};
        for (const RankedID &pair : ranked)
            insertRanked(candidates, pair, limit);
    }
    co_return candidates;
}

QCoro::Task<std::vector<Screenshot>> ScreenshotStore::fetchScreenshots(std::vector<QUuid> orderedAs)
{
    if (orderedAs.empty())
        co_return std::vector<Screenshot> {};
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    std::vector<QString> idTexts;
    idTexts.reserve(orderedAs.size());
    for (const QUuid &id : orderedAs)
        idTexts.push_back(uuidText(id));
    // An IN query does not return rows in the order of its list, so they are collected by id first
    // and put in order afterwards.
    QHash<QUuid, Screenshot> rows;
    try {
        auto read = database->dbWriter().read([idTexts](SqlConnection &db) {
            QHash<QUuid, Screenshot> found;
            forEachSqlChunk(idTexts, [&](std::span<const QString> chunk) {
                SqlStatement statement = db.prepare(
                    QStringLiteral("SELECT %1 FROM \"screenshot\" WHERE \"id\" IN (%2)")
                        .arg(ScreenshotRow::selectList(), SqlStatement::placeholders(int(chunk.size()))));
                statement.bindRange(1, chunk);
                for (Screenshot &row : ScreenshotRow::fetchAll(statement))
                    found.insert(row.id(), std::move(row));
            });
            return found;
        });
        rows = co_await read;
    } catch (...) {
        if (self)
            qCCritical(logger()).noquote() << QStringLiteral("similarity result fetch failed: %1")
                                                  .arg(errorDescription(std::current_exception()));
        co_return std::vector<Screenshot> {};
    }
    std::vector<Screenshot> ordered;
    ordered.reserve(orderedAs.size());
    // Restores the wanted order and passes over ids without a row: for C, A, B with B deleted, the
    // result is C, A.
    for (const QUuid &id : orderedAs) {
        if (const auto found = rows.constFind(id); found != rows.constEnd())
            ordered.push_back(*found);
    }
    co_return ordered;
}

QCoro::Task<std::vector<Screenshot>> ScreenshotStore::screenshotsForRanked(std::vector<RankedID> ranked)
{
    std::vector<QUuid> ids;
    ids.reserve(ranked.size());
    for (const RankedID &pair : ranked)
        ids.push_back(pair.second);
    // The order of the ranked pairs is all that carries over; their distances are dropped.
    auto fetch = fetchScreenshots(std::move(ids));
    co_return co_await fetch;
}

} // namespace tessaly
