// Re-donation of the library to the system-search index: once per installation, and whenever
// the index asks for everything or for some items again.

#include "tessaly/Indexing/VisionIndexer.h"

#include "Core/Logging.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "tessaly/Store/SearchIndexDonationOf.h"

#include <QSettings>

// Feeds stored screenshots back to the system-search index, either page by page through the whole
// library or for a given list of ids. Both routes read on the database side and end in donate,
// which filters out what must not be indexed. The full run pauses while pacing is engaged and
// reports whether it reached the end; only then is the once-per-installation flag set. Handlers
// and running tasks hold the indexer weakly, so it may be destroyed at any time.
TESSALY_DECLARE_LOGGING_CATEGORY(lcIndex)

namespace tessaly {

namespace {

const QString redonatedKey = QStringLiteral("spotlight.namedIndexReDonated");
constexpr auto pacingPoll = std::chrono::seconds(2);
// Limits the bound parameters in one statement: 2000 ids become three queries of 900, 900 and 200.
constexpr int identifierChunk = 900;

struct DonationPage {
    std::vector<Screenshot> rows;
    // Kept as the raw column value, so the next page compares with exactly what is stored and no
    // date conversion can skip or repeat a row.
    SqlValue lastCreatedAt;
};

// Pages by position instead of by offset, so rows added or trashed meanwhile do not shift the next
// page. If ids a, b and c share one createdAt and a page ends at b, the next takes c through the
// id test and then older rows. The condition must match the ORDER BY.
DonationPage readDonationPage(SqlConnection &db, const std::optional<std::pair<SqlValue, QString>> &cursor)
{
    const QString head = QStringLiteral("SELECT ") + ScreenshotRow::selectList()
        + QStringLiteral(", createdAt FROM screenshot WHERE trashedAt IS NULL");
    const QString order = QStringLiteral(" ORDER BY createdAt DESC, id ASC LIMIT ?");
    SqlStatement statement = cursor
        ? db.query(head + QStringLiteral(" AND (createdAt < ? OR (createdAt = ? AND id > ?))") + order, cursor->first,
              cursor->first, cursor->second, int64_t(VisionIndexer::redonationPageSize))
        : db.query(head + order, int64_t(VisionIndexer::redonationPageSize));
    DonationPage page;
    while (statement.step()) {
        page.rows.push_back(ScreenshotRow::decode(statement));
        // createdAt is selected right after the row's own columns, so its zero-based index equals
        // their count.
        page.lastCreatedAt = statement.value(ScreenshotRow::columnCount);
    }
    return page;
}

// Ids that are unknown or trashed are simply absent from the result. An empty list runs no query,
// which avoids an empty IN ().
std::vector<Screenshot> readLiveRows(SqlConnection &db, const QStringList &identifiers)
{
    std::vector<Screenshot> rows;
    for (qsizetype start = 0; start < identifiers.size(); start += identifierChunk) {
        const QStringList chunk = identifiers.mid(start, identifierChunk);
        QStringList marks;
        marks.fill(QStringLiteral("?"), chunk.size());
        SqlStatement statement = db.prepare(QStringLiteral("SELECT ") + ScreenshotRow::selectList()
            + QStringLiteral(" FROM screenshot WHERE trashedAt IS NULL AND id IN (") + marks.join(u',')
            + QStringLiteral(")"));
        // Parameters are numbered from 1, the list from 0.
        for (int i = 0; i < chunk.size(); ++i)
            statement.bind(i + 1, chunk.at(i));
        while (statement.step())
            rows.push_back(ScreenshotRow::decode(statement));
    }
    return rows;
}

// A free coroutine with the pointer as a parameter: the frame keeps its own copy, so it does not
// depend on the lifetime of the lambda that started it.
QCoro::Task<> reindexAll(QPointer<VisionIndexer> indexer)
{
    if (indexer)
        co_await indexer->redonateAllRecognized();
}

QCoro::Task<> reindexIdentifiers(QPointer<VisionIndexer> indexer, QStringList identifiers)
{
    if (indexer)
        co_await indexer->redonateByIdentifiers(std::move(identifiers));
}

} // namespace

void VisionIndexer::donate(const std::vector<Screenshot> &rows)
{
    if (!m_deps.spotlight)
        return;
    std::vector<SearchIndexDonation> donations;
    for (const Screenshot &row : rows) {
        // A private screenshot never enters the index.
        if (!row.isPrivate && !row.trashedAt)
            donations.push_back(searchIndexDonationOf(row));
    }
    if (!donations.empty())
        m_deps.spotlight->donate(std::move(donations));
}

void VisionIndexer::redonateNamedIndexOnce()
{
    QCoro::Task<> running = runNamedIndexRedonation();
    Q_UNUSED(running) // runs on; holds the indexer weakly
}

QCoro::Task<> VisionIndexer::runNamedIndexRedonation()
{
    QPointer<VisionIndexer> self(this);
    // Without settings the flag can be neither read nor stored, and the run takes place on every
    // call.
    if (m_deps.defaults && m_deps.defaults->value(redonatedKey, false).toBool())
        co_return;
    const bool complete = co_await redonateAllRecognized();
    // An aborted run leaves the flag unset, so the next call starts again from the first page.
    if (self && complete && m_deps.defaults)
        m_deps.defaults->setValue(redonatedKey, true);
}

// Returns true only when the last page was reached; a read error or a destroyed indexer gives
// false.
QCoro::Task<bool> VisionIndexer::redonateAllRecognized()
{
    QPointer<VisionIndexer> self(this);
    std::optional<std::pair<SqlValue, QString>> cursor;
    while (true) {
        // The pointer is tested first on each round, since the indexer may have gone during the
        // sleep.
        while (self && pacingEngaged())
            co_await m_clock.sleep(pacingPoll);
        if (!self)
            co_return false;
        DonationPage page;
        try {
            auto reading = m_deps.database->dbWriter().read([cursor](SqlConnection &db) { return readDonationPage(db, cursor); });
            page = co_await reading;
        } catch (const std::exception &error) {
            if (self)
                qCCritical(lcIndex).noquote()
                    << QStringLiteral("redonateAllRecognized DB read failed: %1").arg(QString::fromUtf8(error.what()));
            co_return false;
        }
        if (!self)
            co_return false;
        if (page.rows.empty())
            co_return true;
        donate(page.rows);
        // A short page is the last one. If the library is an exact multiple of the page size, one
        // more read returns no rows and ends the loop above.
        if (int(page.rows.size()) != redonationPageSize)
            co_return true;
        cursor = std::pair { page.lastCreatedAt, uuidText(page.rows.back().id()) };
    }
}

QCoro::Task<> VisionIndexer::redonateByIdentifiers(QStringList identifiers)
{
    QPointer<VisionIndexer> self(this);
    if (identifiers.isEmpty())
        co_return;
    std::vector<Screenshot> rows;
    try {
        auto reading = m_deps.database->dbWriter().read(
            [identifiers](SqlConnection &db) { return readLiveRows(db, identifiers); });
        rows = co_await reading;
    } catch (const std::exception &error) {
        if (self)
            qCCritical(lcIndex).noquote()
                << QStringLiteral("redonateByIdentifiers DB read failed: %1").arg(QString::fromUtf8(error.what()));
        co_return;
    }
    if (self)
        donate(rows);
}

void VisionIndexer::installSpotlightReindexHandlers()
{
    if (!m_deps.installReindexHandlers)
        return;
    QPointer<VisionIndexer> self(this);
    // The handlers can outlive the indexer, so they capture the weak pointer and do nothing once
    // it is null.
    m_deps.installReindexHandlers([self] { return reindexAll(self); },
        [self](QStringList identifiers) { return reindexIdentifiers(self, std::move(identifiers)); });
}

} // namespace tessaly
