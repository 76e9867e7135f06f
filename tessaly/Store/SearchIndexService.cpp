/*
 * Keeps a full-text index of screenshots in step with the library and answers text queries against
 * it. Donations and deletions are queued to one writer, which applies them in order and retries a
 * failed write once. A map of the newest donated revision per id, guarded by a lock, is updated
 * before a write is queued and checked again when its turn comes, so outdated donations are
 * skipped. Queries run on a separate executor under a time budget and give an empty result when it
 * runs out. Handlers installed from outside supply the content when the index has to be filled
 * again.
 */
#include "tessaly/Store/SearchIndexService.h"

#include "Core/DateText.h"
#include "Core/Logging.h"
#include "Core/Uuid.h"
#include "Persistence/Sql/SqlError.h"
#include "Persistence/SearchIndexFile.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <sqlite3.h>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcSpotlight, "spotlight")

namespace {

QString joined(const QStringList &identifiers)
{
    return identifiers.join(u',');
}

QStringList identifierTexts(const std::vector<SearchIndexDonation> &donations)
{
    QStringList texts;
    texts.reserve(qsizetype(donations.size()));
    for (const SearchIndexDonation &donation : donations)
        texts << uuidText(donation.id);
    return texts;
}

// An exception_ptr can be inspected only by rethrowing it. Exceptions not derived from
// std::exception carry no known text and get a fixed one.
QString errorText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

SearchIndexService::SearchIndexService(std::shared_ptr<SearchIndexStorage> storage, Clock &clock)
    : m_storage(std::move(storage))
    , m_clock(clock)
    , m_timerContext(std::make_unique<QObject>())
{
}

SearchIndexService::~SearchIndexService() = default;

QString SearchIndexService::pathInFolder(const QString &folder)
{
    const QString path = folder + u'/' + fileName;
    const QString earlier = folder + u'/' + earlierFileName;
    // A file under the current name wins, and without an earlier file there is nothing to move.
    if (QFileInfo::exists(path) || !QFileInfo::exists(earlier))
        return path;
    // The journal files first: an index file without its write-ahead log would lose what the
    // log still holds.
    for (const QString &suffix : { QStringLiteral("-wal"), QStringLiteral("-shm"), QString() }) {
        // The empty suffix is the index file itself and comes last. If the process ends halfway,
        // the next call still finds no file at the new path, starts over and skips the journal
        // files that have already moved.
        if (QFileInfo::exists(earlier + suffix) && !QFile::rename(earlier + suffix, path + suffix)) {
            qCWarning(lcSpotlight) << "open: the earlier search index could not be renamed; it is rebuilt";
            return path;
        }
    }
    return path;
}

// Returns null after logging when the file can't be opened, so callers must be ready to run
// without an index.
std::unique_ptr<SearchIndexService> SearchIndexService::open(const QString &path, Clock &clock)
{
    auto opened = SearchIndexFile::open(path);
    if (!opened) {
        qCCritical(lcSpotlight) << "open: the search index could not be opened:" << opened.error().message;
        return nullptr;
    }
    // Read before the next line moves the file object away. For a new file the flag stays raised
    // until installReindexHandlers gets a handler that can fill it.
    const bool created = (*opened)->wasCreated();
    std::shared_ptr<SearchIndexStorage> storage(std::move(*opened));
    auto service = std::make_unique<SearchIndexService>(std::move(storage), clock);
    service->m_reindexAllWanted = created;
    return service;
}

// ---- queueing -------------------------------------------------------------------------------

void SearchIndexService::donate(std::vector<SearchIndexDonation> donations)
{
    if (donations.empty())
        return;
    {
        // The map is updated before the write is queued. In the other order the writer could reach
        // the donation first, find no matching entry and drop it.
        std::lock_guard lock(m_revisionsLock);
        for (const SearchIndexDonation &donation : donations) {
            // A donation without a revision leaves the map alone; apply lets it through when its
            // id has no entry.
            if (!donation.contentRevision)
                continue;
            // The entry never goes down here. With 5 recorded, a donation of revision 4 leaves it
            // at 5 and is later skipped by apply, while revision 6 raises it to 6 and makes a
            // queued 5 outdated.
            auto it = m_donatedRevisions.find(donation.id);
            if (it == m_donatedRevisions.end())
                m_donatedRevisions.insert(donation.id, *donation.contentRevision);
            else if (*donation.contentRevision >= *it)
                *it = *donation.contentRevision;
        }
    }
    enqueue(Donate { std::move(donations) });
}

void SearchIndexService::deleteIdentifiers(QStringList identifiers)
{
    if (identifiers.isEmpty())
        return;
    {
        // With its entry gone, a donation with a revision that is still queued for this id no
        // longer matches and is skipped at its turn.
        std::lock_guard lock(m_revisionsLock);
        for (const QString &identifier : identifiers) {
            // Text that is not a UUID has no entry to remove but is still passed on to the
            // storage.
            if (auto id = parseUuid(identifier))
                m_donatedRevisions.remove(*id);
        }
    }
    enqueue(Delete { std::move(identifiers) });
}

// Clearing the map also disarms queued donations that carry a revision. The wait ends when the
// deletion has been attempted: apply logs a failure and does not pass it on to the caller.
QCoro::Task<> SearchIndexService::deleteAllAwaitingCompletion()
{
    {
        std::lock_guard lock(m_revisionsLock);
        m_donatedRevisions.clear();
    }
    enqueue(DeleteAll {});
    co_await drain();
}

QCoro::Task<QStringList> SearchIndexService::identifiers()
{
    // Runs on the writer, so the list reflects the writes queued before it. A failed read gives
    // the same empty list as an empty index.
    return m_writer.run([storage = m_storage]() -> QStringList {
        try {
            return storage->identifiers();
        } catch (const std::exception &error) {
            qCCritical(lcSpotlight).noquote()
                << QStringLiteral("identifiers: the index could not be read: %1")
                       .arg(QString::fromUtf8(error.what()));
            return {};
        }
    });
}

QCoro::Task<> SearchIndexService::drain()
{
    // The barrier: an empty item behind every write queued so far.
    return m_writer.run([] { });
}

void SearchIndexService::enqueue(Write write)
{
    // The queued item holds a bare this, so it must not run after the service is gone. The lambda
    // is mutable so that the write can be moved out of it.
    m_writer.post([this, write = std::move(write)]() mutable { apply(std::move(write)); });
}

// Returns a copy, which callers can read without the lock while donations go on.
QHash<QUuid, int64_t> SearchIndexService::donatedRevisions() const
{
    std::lock_guard lock(m_revisionsLock);
    return m_donatedRevisions;
}

// ---- the writer -----------------------------------------------------------------------------

void SearchIndexService::apply(Write write)
{
    if (auto *donate = std::get_if<Donate>(&write)) {
        QHash<QUuid, int64_t> revisions;
        {
            // The map is copied so that the lock is not held during the filtering and the slow
            // storage work.
            std::lock_guard lock(m_revisionsLock);
            revisions = m_donatedRevisions;
        }
        std::vector<SearchIndexDonation> passing;
        for (SearchIndexDonation &donation : donate->donations) {
            auto it = revisions.constFind(donation.id);
            // A revision must equal the recorded one. With 5 recorded, 5 passes and 4 is outdated;
            // with no entry, the item was deleted or revoked meanwhile. A donation without a
            // revision passes only when there is no entry, so it can't replace a versioned one.
            const bool passes = donation.contentRevision
                ? (it != revisions.constEnd() && *it == *donation.contentRevision)
                : it == revisions.constEnd();
            if (passes)
                passing.push_back(std::move(donation));
        }
        if (passing.empty())
            return;
        // The retry, the log texts and the revocation below now cover just the donations that
        // passed.
        donate->donations = std::move(passing);
    }

    std::exception_ptr failure;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            // The write is passed as const, so a second attempt sees the same content as the
            // first.
            perform(write);
            return;
        } catch (...) {
            failure = std::current_exception();
        }
        if (attempt == 0)
            qCDebug(lcSpotlight).noquote()
                << QStringLiteral("write failed, retrying ids=%1: %2").arg(writeSummary(write), errorText(failure));
    }
    qCCritical(lcSpotlight).noquote()
        << QStringLiteral("write failed twice ids=%1: %2").arg(writeSummary(write), errorText(failure));
    // Failed deletions end with the log entry; a failed donation also has to be taken back.
    if (auto *donate = std::get_if<Donate>(&write))
        revokeFailedDonation(*donate);
}

// Carries out one write and lets storage exceptions through; apply and revokeFailedDonation count
// the attempts.
void SearchIndexService::perform(const Write &write)
{
    if (auto *donate = std::get_if<Donate>(&write)) {
        // Taken once, so all titles of a batch use the same date format.
        const QLocale locale;
        std::vector<SearchIndexStorage::Item> items;
        items.reserve(donate->donations.size());
        for (const SearchIndexDonation &donation : donate->donations)
            items.push_back(makeSearchableItem(donation, locale));
        m_storage->index(items);
        QStringList ids;
        // Collected for the debug log alone: items with empty attributes have been indexed like
        // the others. A donation without text is logged as its id followed by
        // =[contentDescription,textContent], because both attributes come from the same text.
        QStringList missing;
        for (const auto &item : items) {
            ids << item.uniqueIdentifier;
            QStringList names;
            if (item.title.isEmpty())
                names << QStringLiteral("title");
            if (item.displayName.isEmpty())
                names << QStringLiteral("displayName");
            if (item.contentDescription.value_or(QString()).isEmpty())
                names << QStringLiteral("contentDescription");
            if (item.textContent.value_or(QString()).isEmpty())
                names << QStringLiteral("textContent");
            if (!names.isEmpty())
                missing << item.uniqueIdentifier + QStringLiteral("=[") + names.join(u',') + u']';
        }
        qCDebug(lcSpotlight).noquote() << QStringLiteral("donated ids=%1").arg(joined(ids));
        if (!missing.isEmpty())
            qCDebug(lcSpotlight).noquote()
                << QStringLiteral("donated with empty attributes %1").arg(missing.join(u' '));
    } else if (auto *remove = std::get_if<Delete>(&write)) {
        m_storage->deleteIdentifiers(remove->identifiers);
        qCDebug(lcSpotlight).noquote() << QStringLiteral("deleted ids=%1").arg(joined(remove->identifiers));
    } else {
        m_storage->deleteAll();
        qCDebug(lcSpotlight) << "deleted all donated items";
    }
}

// After a failed write the index may still hold an earlier state of these items, so they are
// deleted rather than left outdated.
void SearchIndexService::revokeFailedDonation(const Donate &write)
{
    const QStringList identifiers = identifierTexts(write.donations);
    {
        // Only the revision that failed is forgotten: a newer donation queued meanwhile keeps its
        // entry, so it is still written when its turn comes.
        std::lock_guard lock(m_revisionsLock);
        for (const SearchIndexDonation &donation : write.donations) {
            auto it = m_donatedRevisions.find(donation.id);
            // If revision 4 failed while 5 is already recorded, the entry stays and the queued 5
            // will be written. If 5 itself failed and is still the recorded one, the entry goes.
            if (it != m_donatedRevisions.end() && donation.contentRevision && *it == *donation.contentRevision)
                m_donatedRevisions.erase(it);
        }
    }
    std::exception_ptr failure;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            // Performed directly and not queued, because this already runs on the writer. Queued,
            // the deletion would land behind a newer donation of the same id and remove it again.
            perform(Delete { identifiers });
            return;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    qCCritical(lcSpotlight).noquote() << QStringLiteral("revoke after failed donation failed twice ids=%1: %2")
                                             .arg(joined(identifiers), errorText(failure));
}

QString SearchIndexService::writeSummary(const Write &write)
{
    if (auto *donate = std::get_if<Donate>(&write))
        return joined(identifierTexts(donate->donations));
    if (auto *remove = std::get_if<Delete>(&write))
        return joined(remove->identifiers);
    return QStringLiteral("<all>");
}

QString SearchIndexService::title(const std::optional<QDateTime> &createdAt, const QLocale &locale)
{
    // Without a date the title is the bare word, so it is never empty.
    if (!createdAt)
        return QStringLiteral("Screenshot");
    // The day is the user's local one: 23:30 UTC on 1 March reads as 2 March at UTC+2.
    return QStringLiteral("Screenshot \u00B7 ") + abbreviatedDateText(createdAt->toLocalTime().date(), locale);
}

SearchIndexStorage::Item SearchIndexService::makeSearchableItem(
    const SearchIndexDonation &donation, const QLocale &locale)
{
    SearchIndexStorage::Item item;
    item.uniqueIdentifier = uuidText(donation.id);
    item.domainIdentifier = domainIdentifier;
    item.title = title(donation.createdAt, locale);
    item.displayName = item.title;
    item.contentCreationDate = donation.createdAt;
    // The same text fills both attributes, so a donation without text leaves both unset.
    item.textContent = donation.textContent;
    item.contentDescription = donation.textContent;
    item.keywords = donation.keywords.value_or(QStringList());
    // The entity needs a creation date, so an undated item gets no JSON at all.
    if (donation.createdAt) {
        QJsonObject entity;
        entity.insert(QStringLiteral("id"), item.uniqueIdentifier);
        entity.insert(QStringLiteral("title"), item.title);
        entity.insert(QStringLiteral("source"), QStringLiteral("unknown"));
        // Written in UTC with milliseconds, unlike the title, which shows the local day.
        entity.insert(QStringLiteral("createdAt"), donation.createdAt->toUTC().toString(Qt::ISODateWithMs));
        entity.insert(QStringLiteral("isShared"), donation.isShared);
        item.appEntityJSON = QString::fromUtf8(QJsonDocument(entity).toJson(QJsonDocument::Compact));
    }
    return item;
}

// ---- the user query -------------------------------------------------------------------------

QCoro::Task<std::vector<QUuid>> SearchIndexService::matchingIdentifiers(QString text)
{
    const QString trimmed = text.trimmed();
    // Blank text is answered at once, without using the executor or starting a timeout.
    if (trimmed.isEmpty())
        co_return {};
    // The query is made before it is awaited: GCC 12 destroys owning temporaries of a co_await
    // expression twice.
    QCoro::Task<std::vector<QUuid>> querying
        = runQuery([trimmed](SearchIndexStorage &storage, const std::atomic<bool> &stop) {
              return storage.query(trimmed, maxResultCount, stop);
          });
    co_return co_await std::move(querying);
}

namespace {

// The groups of words a query with alternatives asks for: one group per term of the text.
std::vector<QStringList> alternativeGroups(SearchIndexStorage &storage, const QString &text,
    const SearchIndexService::TermAlternatives &alternatives)
{
    std::vector<QStringList> groups;
    // Runs of whitespace count as one separator, so the groups follow the order of the typed terms
    // and none stands for an empty term.
    for (const QString &term : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        const QString folded = term.toLower();
        // A term no longer than the prefix is searched as typed, as is every term when no callback
        // was given.
        if (!alternatives || folded.size() <= SearchIndexService::alternativesPrefixLength) {
            groups.push_back({ term });
            continue;
        }
        // The lookup uses the leading characters of the lower-cased term and is capped, which
        // bounds the list the callback has to go through.
        const QStringList indexed
            = storage.vocabulary(folded.left(SearchIndexService::alternativesPrefixLength),
                SearchIndexService::alternativesVocabularyLimit);
        QStringList group = alternatives(folded, indexed);
        // If the callback finds nothing, the typed term stands in, so each term still has a word
        // to match.
        if (group.isEmpty())
            group << term;
        groups.push_back(std::move(group));
    }
    return groups;
}

} // namespace

QCoro::Task<std::vector<QUuid>> SearchIndexService::matchingIdentifiers(
    QString text, TermAlternatives alternatives)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return {};
    // The groups are built inside the query, so the vocabulary lookups count against the time
    // budget too. The callback therefore runs on the query executor and must not rely on the
    // caller's thread.
    QCoro::Task<std::vector<QUuid>> querying
        = runQuery([trimmed, alternatives = std::move(alternatives)](
                       SearchIndexStorage &storage, const std::atomic<bool> &stop) {
              const std::vector<QStringList> groups = alternativeGroups(storage, trimmed, alternatives);
              return storage.queryAlternatives(groups, maxResultCount, stop);
          });
    co_return co_await std::move(querying);
}

// Runs a query on the executor and turns its matches into ids. A timeout and an SqlError both end
// in an empty list, so the caller can't tell them from no matches.
QCoro::Task<std::vector<QUuid>> SearchIndexService::runQuery(StorageQuery query)
{
    // Shared by the timer, the executor's lambda and this coroutine, so the flag lives as long as
    // the last of them.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<SearchIndexStorage> storage = m_storage;
    Clock::Handle timeout = m_clock.scheduleAfter(queryBudget, m_timerContext.get(), [stop, storage] {
        // The flag goes up before the interrupt. When the query then fails with SQLITE_INTERRUPT,
        // it already sees its own timeout and doesn't try again.
        stop->store(true);
        storage->interrupt();
    });
    auto querying = m_queryExecutor.run(
        [storage, stop, query = std::move(query)]() -> std::vector<SearchIndexStorage::Match> {
            // An interrupt aimed at an earlier query that had already ended may land on this one:
            // without its own stop flag raised, it is asked once more.
            for (int attempt = 0; attempt < 2; ++attempt) {
                try {
                    return query(*storage, *stop);
                } catch (const SqlError &error) {
                    // The budget is spent, so the error is expected: no log entry and no second
                    // attempt.
                    if (stop->load())
                        return {};
                    // A stray interrupt on attempt 0 leads to attempt 1. Another one there, or any
                    // other SQL error, is logged and gives an empty list.
                    if (error.code() == SQLITE_INTERRUPT && attempt == 0)
                        continue;
                    qCDebug(lcSpotlight).noquote()
                        << QStringLiteral("semantic query failed: %1").arg(QString::fromUtf8(error.what()));
                    return {};
                }
            }
            return {};
        });
    const std::vector<SearchIndexStorage::Match> matches = co_await std::move(querying);
    // Cancelled as soon as the query has ended, so that its interrupt does not hit a later query
    // on the same storage.
    timeout.cancel();
    // The budget may run out without an error being thrown; whatever was found by then may be
    // incomplete and is dropped.
    if (stop->load())
        co_return {};
    std::vector<QUuid> ids;
    ids.reserve(matches.size());
    for (const auto &match : matches) {
        // Matches of another domain and identifiers that are not UUIDs are left out; the rest keep
        // the order the storage gave them.
        if (match.domainIdentifier != domainIdentifier)
            continue;
        if (auto id = parseUuid(match.uniqueIdentifier))
            ids.push_back(*id);
    }
    co_return ids;
}

// ---- re-index requests ----------------------------------------------------------------------

void SearchIndexService::installReindexHandlers(ReindexAll all, ReindexIdentifiers identifiers)
{
    bool reindexNow = false;
    {
        std::lock_guard lock(m_handlersLock);
        m_reindexAll = std::move(all);
        m_reindexIdentifiers = std::move(identifiers);
        // The request is used up only when there is a handler to serve it. Installing an empty one
        // leaves it raised for a later call, and clearing it keeps a second installation from
        // filling the index again.
        reindexNow = m_reindexAllWanted && m_reindexAll;
        if (reindexNow)
            m_reindexAllWanted = false;
    }
    // A new index file holds nothing: ask for every item, as the desktop's index would.
    if (reindexNow)
        reindexAllSearchableItems([] { });
}

namespace {
// Takes the task by value, so the coroutine keeps it alive until the handler has finished. The
// acknowledgement comes after that, not when the work starts.
QCoro::Task<> runThenAcknowledge(QCoro::Task<> handler, std::function<void()> acknowledge)
{
    co_await std::move(handler);
    acknowledge();
}
} // namespace

void SearchIndexService::reindexAllSearchableItems(Acknowledgement acknowledge)
{
    ReindexAll all;
    {
        std::lock_guard lock(m_handlersLock);
        // Copied under the lock and called outside it, so a long-running handler does not block an
        // installation.
        all = m_reindexAll;
    }
    if (!all) {
        qCCritical(lcSpotlight) << "reindexAll requested but no handler is wired — acknowledging with nothing indexed";
        // Acknowledged even though nothing was indexed, so the requester does not wait for good.
        acknowledge();
        return;
    }
    // QCoro tasks start at once and run on when their handle is dropped, so the acknowledgement is
    // the sign of completion.
    [[maybe_unused]] auto task = runThenAcknowledge(all(), std::move(acknowledge));
}

// Works like reindexAllSearchableItems, but hands the named items to the other handler, which
// decides what to donate for them.
void SearchIndexService::reindexSearchableItems(QStringList identifiers, Acknowledgement acknowledge)
{
    ReindexIdentifiers handler;
    {
        std::lock_guard lock(m_handlersLock);
        handler = m_reindexIdentifiers;
    }
    if (!handler) {
        qCCritical(lcSpotlight).noquote()
            << QStringLiteral("reindex requested ids=%1 but no handler is wired — acknowledging with nothing indexed")
                   .arg(joined(identifiers));
        acknowledge();
        return;
    }
    [[maybe_unused]] auto task = runThenAcknowledge(handler(std::move(identifiers)), std::move(acknowledge));
}

} // namespace tessaly
