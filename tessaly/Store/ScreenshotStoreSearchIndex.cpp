// The library store's side of the system-search index at launch: entries of screenshots the
// index must not hold (private, in the Trash, or deleted) that a crash left behind.
#include "tessaly/Store/ScreenshotStore.h"

#include "Core/ErrorDescription.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/SqlChunks.h"

#include <QPointer>
#include <QSet>

namespace tessaly {

namespace {

// Of the identifiers, those of live screenshots that are not private, inside a read.
QSet<QString> searchableAmong(SqlConnection &db, const std::vector<QString> &identifiers)
{
    QSet<QString> searchable;
    forEachSqlChunk(identifiers, [&](std::span<const QString> chunk) {
        SqlStatement select
            = db.prepare(QStringLiteral("SELECT \"id\" FROM \"screenshot\" WHERE \"id\" IN (%1)"
                                        " AND \"trashedAt\" IS NULL AND \"isPrivate\" = 0")
                             .arg(SqlStatement::placeholders(int(chunk.size()))));
        // A chunk has only ids to bind, so they start at position 1.
        select.bindRange(1, chunk);
        while (select.step())
            searchable.insert(select.column<QString>(0));
    });
    return searchable;
}

} // namespace

// Takes the difference between what the index holds and what the database allows in it, and
// returns how many entries it asked the index to remove. 0 stands for nothing to do as well as for
// a failed read.
QCoro::Task<int> ScreenshotStore::reconcileSearchIndex()
{
    SearchIndex *index = services().spotlightIndex;
    if (!index)
        co_return 0;
    QPointer<ScreenshotStore> self(this);
    auto listing = index->identifiers();
    const QStringList held = co_await listing;
    if (!self || held.isEmpty())
        co_return 0;
    const std::vector<QString> identifiers(held.begin(), held.end());
    QSet<QString> searchable;
    try {
        // The lambda carries its own copy of the identifiers and uses no member, so the read does
        // not depend on the store staying alive.
        auto reading = m_database->dbWriter().read(
            [identifiers](SqlConnection &db) { return searchableAmong(db, identifiers); });
        searchable = co_await reading;
    } catch (...) {
        if (self)
            qCCritical(logger()).noquote()
                << QStringLiteral("reconcileSearchIndex: the rows could not be read: %1")
                       .arg(errorDescription(std::current_exception()));
        // Must stop here: with searchable still empty, the loop below would take all entries for
        // stale and clear the index.
        co_return 0;
    }
    if (!self)
        co_return 0;
    QStringList stale;
    // With A, B and C held, B private and C deleted, searchable is only A; B and C become stale
    // and the result is 2. The comparison is on exact text.
    for (const QString &identifier : identifiers) {
        if (!searchable.contains(identifier))
            stale.append(identifier);
    }
    if (stale.isEmpty())
        co_return 0;
    index->deleteIdentifiers(stale);
    qCInfo(logger()).noquote() << QStringLiteral(
        "reconcileSearchIndex: removed %1 of %2 entries (private, in the Trash or deleted)")
                                      .arg(stale.size())
                                      .arg(identifiers.size());
    co_return int(stale.size());
}

} // namespace tessaly
