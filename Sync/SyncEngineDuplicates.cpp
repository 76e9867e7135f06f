#include "Sync/SyncEngine.h"

#include "Core/DateText.h"
#include "Core/ErrorDescription.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/SqlChunks.h"
#include "Sync/SyncLogging.h"
#include "Sync/SyncMerge.h"

namespace tessaly {

// Cross-device duplicates: one image (sha256) that several devices synced as separate records.
// Of each pair one row stays; the other goes to the Trash. With the unique sha256 index and the
// merge by hash, fetched batches do not produce such pairs; this folds any that still arrive.

namespace {

// Annotated, unreadable or private rows are never folded: their content or visibility differs.
bool isConvergible(const Screenshot &row)
{
    return (!row.annotations || row.annotations->empty()) && !row.annotationsUnreadable && !row.isPrivate;
}

// The standing row survives when it was created first, or at the same time with the smaller id.
bool standingSurvives(const Screenshot &standing, const Screenshot &incoming)
{
    if (standing.createdAt != incoming.createdAt)
        return standing.createdAt < incoming.createdAt;
    return uuidText(standing.id()) < uuidText(incoming.id());
}

void takeTextsFrom(const Screenshot &loser, Screenshot &survivor)
{
    if (!survivor.generatedName)
        survivor.generatedName = loser.generatedName;
    if (!survivor.aiSummary)
        survivor.aiSummary = loser.aiSummary;
}

// The live rows other than `excluded` that hold one of the hashes. The batch's own rows hold
// them too and are nearly always the only ones: their ids are read first, and only the rows of
// other ids are read whole.
std::vector<Screenshot> liveRowsWithHashes(
    SqlConnection &db, const std::vector<QByteArray> &hashes, const QSet<QUuid> &excluded)
{
    QSet<QUuid> others;
    forEachSqlChunk(hashes, [&](std::span<const QByteArray> chunk) {
        QString placeholders = QStringLiteral("?");
        if (chunk.size() > 1)
            placeholders += QStringLiteral(",?").repeated(qsizetype(chunk.size()) - 1);
        SqlStatement statement = db.prepare(
            QStringLiteral("SELECT \"id\" FROM \"screenshot\" WHERE \"trashedAt\" IS NULL AND \"sha256\" IN (%1)")
                .arg(placeholders));
        statement.bindRange(1, chunk);
        while (statement.step()) {
            const std::optional<QUuid> id = parseUuid(statement.text(0));
            if (id && !excluded.contains(*id))
                others.insert(*id);
        }
    });
    // Read in the same transaction: they are still the live rows the first statement found.
    return others.isEmpty() ? std::vector<Screenshot> {} : screenshotsWithIDs(db, others);
}

void logSkip(const char *kind, const Screenshot &standing, const Screenshot &incoming)
{
    qCInfo(lcSync).noquote() << QStringLiteral(
        "convergeCrossDeviceDuplicates: skip %1 pair %2/%3 — annotations/unreadable/private guard")
                                    .arg(QLatin1String(kind), shortID(standing.id()), shortID(incoming.id()));
}

} // namespace

QCoro::Task<std::vector<Screenshot>> SyncEngine::convergeCrossDeviceDuplicates(
    std::vector<Screenshot> inserted)
{
    if (inserted.empty())
        co_return inserted;

    QSet<QUuid> incomingIDs;
    std::vector<QByteArray> hashes;
    QSet<QByteArray> seenHashes;
    for (const Screenshot &row : inserted) {
        incomingIDs.insert(row.id());
        if (!seenHashes.contains(row.sha256)) {
            seenHashes.insert(row.sha256);
            hashes.push_back(row.sha256);
        }
    }

    std::vector<Screenshot> liveRows;
    auto read
        = m_database->dbWriter().read([hashes, incomingIDs](SqlConnection &db) {
              return liveRowsWithHashes(db, hashes, incomingIDs);
          });
    try {
        liveRows = co_await read;
    } catch (...) {
        // Without the library's rows, pairs within the batch still converge.
        liveRows.clear();
    }
    QHash<QByteArray, Screenshot> existingByHash;
    for (const Screenshot &row : liveRows) {
        if (!incomingIDs.contains(row.id()) && !existingByHash.contains(row.sha256))
            existingByHash.insert(row.sha256, row);
    }

    std::vector<Screenshot> kept;
    QHash<QByteArray, size_t> indexByHash;
    const auto append = [&kept, &indexByHash](const Screenshot &row) {
        kept.push_back(row);
        indexByHash.insert(row.sha256, kept.size() - 1);
    };
    for (Screenshot &row : inserted) {
        if (indexByHash.contains(row.sha256)) {
            const size_t position = indexByHash.value(row.sha256);
            const Screenshot standing = kept[position];
            if (!isConvergible(standing) || !isConvergible(row)) {
                logSkip("sibling", standing, row);
                append(row);
                continue;
            }
            const bool incomingSurvives = !standingSurvives(standing, row);
            auto resolving = incomingSurvives ? resolveCrossDeviceDuplicate(row, standing)
                                              : resolveCrossDeviceDuplicate(standing, row);
            co_await resolving;
            if (incomingSurvives) {
                takeTextsFrom(standing, row);
                kept[position] = row;
            }
            continue;
        }
        if (existingByHash.contains(row.sha256)) {
            const Screenshot existing = existingByHash.value(row.sha256);
            if (!isConvergible(existing) || !isConvergible(row)) {
                logSkip("existing", existing, row);
                append(row);
                continue;
            }
            const bool incomingSurvives = !standingSurvives(existing, row);
            auto resolving = incomingSurvives ? resolveCrossDeviceDuplicate(row, existing)
                                              : resolveCrossDeviceDuplicate(existing, row);
            co_await resolving;
            if (incomingSurvives) {
                takeTextsFrom(existing, row);
                append(row);
            }
            continue;
        }
        append(row);
    }
    co_return kept;
}

QCoro::Task<> SyncEngine::resolveCrossDeviceDuplicate(Screenshot survivor, Screenshot loser)
{
    const QString trashedAt = databaseDateText(m_clock.now());
    const QString survivorID = uuidText(survivor.id());
    const QString loserID = uuidText(loser.id());
    const std::optional<QString> name
        = !survivor.generatedName && loser.generatedName ? loser.generatedName : std::optional<QString>();
    const std::optional<QString> summary
        = !survivor.aiSummary && loser.aiSummary ? loser.aiSummary : std::optional<QString>();
    auto write = m_database->dbWriter().write([=](SqlConnection &db) {
        // Trashed, not deleted: the user can still bring the other copy back.
        db.execute(
            QStringLiteral(
                "UPDATE \"screenshot\" SET \"trashedAt\" = ? WHERE \"id\" = ? AND \"trashedAt\" IS NULL"),
            trashedAt, loserID);
        if (name) {
            db.execute(QStringLiteral("UPDATE \"screenshot\" SET \"generatedName\" = ? WHERE \"id\" = ? AND "
                                      "\"generatedName\" IS NULL"),
                *name, survivorID);
        }
        if (summary) {
            db.execute(
                QStringLiteral(
                    "UPDATE \"screenshot\" SET \"aiSummary\" = ? WHERE \"id\" = ? AND \"aiSummary\" IS NULL"),
                *summary, survivorID);
        }
    });
    QString failure;
    bool written = false;
    try {
        co_await write;
        written = true;
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!written) {
        qCCritical(lcSync).noquote() << QStringLiteral(
            "convergeCrossDeviceDuplicates: resolve survivor=%1 loser=%2 failed: %3")
                                            .arg(shortID(survivor.id()), shortID(loser.id()), failure);
        co_return;
    }
    qCInfo(lcSync).noquote() << QStringLiteral("cross-device duplicate converged: survivor=%1 loser=%2")
                                    .arg(shortID(survivor.id()), shortID(loser.id()));
    fire(m_callbacks.onRowCommitted);
    auto enqueueing = enqueueNow({ loser.id() }, false);
    co_await enqueueing;
}

} // namespace tessaly
