#pragma once

#include "Core/Clock.h"
#include "Core/SerialExecutor.h"
#include "Persistence/SearchIndexStorage.h"
#include "tessaly/Store/StoreServices.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

namespace tessaly {

// The program's system-search index: the library store and the indexer donate screenshots to
// it, delete their items and wipe it; the search asks it for ranked identifiers. On Linux it
// is our own full-text file (SearchIndexFile) in the data folder.
//
// Writes are queued without bound and applied one at a time, in order, by one writer thread;
// callers never wait for a write except the wipe. A table of donated revisions, updated before
// a write is queued, lets the writer drop a donation that a newer one or a deletion overtook.
// A failed write is retried once at once; a donation that fails twice is revoked.
//
// Callers donate only screenshots that are not private; the store deletes the entry when a
// screenshot is marked private, so the index never holds one.
class SearchIndexService final : public SearchIndex {
public:
    static inline const QString domainIdentifier = QStringLiteral("com.halvrn7.tessaly.screenshots");
    static constexpr int maxResultCount = 200;
    static constexpr std::chrono::milliseconds queryBudget { 800 };
    // The file's name in the data folder, and the name earlier versions gave it.
    static inline const QString fileName = QStringLiteral("SearchIndex.sqlite");
    static inline const QString earlierFileName = QStringLiteral("SpotlightIndex.sqlite");
    // The index's path in the library folder. An index an earlier version wrote under its old
    // name (with its journal files) moves to the current name first, so it is kept rather than
    // rebuilt; an index already under the current name is never replaced.
    static QString pathInFolder(const QString &folder);

    using Acknowledgement = std::function<void()>;
    using ReindexAll = std::function<QCoro::Task<>()>;
    using ReindexIdentifiers = std::function<QCoro::Task<>(QStringList)>;

    // Create on the thread whose event loop runs the query time-outs (the main thread).
    SearchIndexService(std::shared_ptr<SearchIndexStorage> storage, Clock &clock);
    ~SearchIndexService() override;

    // Opens the index file at `path` (see SearchIndexFile::open); null when it cannot be
    // opened, which is logged. A new or replaced file asks for every item again once the
    // indexer installs its handlers.
    static std::unique_ptr<SearchIndexService> open(const QString &path, Clock &clock);

    void donate(std::vector<SearchIndexDonation> donations) override;
    void deleteIdentifiers(QStringList identifiers) override;
    QCoro::Task<> deleteAllAwaitingCompletion() override;
    // Read on the writer, behind every write queued before; a failed read is logged.
    QCoro::Task<QStringList> identifiers() override;

    // The screenshots whose items match every term of `text`, best first, at most 200; empty for
    // blank text, on a failure and when the query takes longer than 0.8 s (it is interrupted).
    QCoro::Task<std::vector<QUuid>> matchingIdentifiers(QString text);

    // Words to accept in place of one term of a query: given the term (lower-cased) and the
    // index's words that begin with its first `alternativesPrefixLength` letters, the words
    // that may stand for it (the term itself included when it should still count). Runs on the
    // query thread.
    using TermAlternatives = std::function<QStringList(const QString &term, const QStringList &indexedWords)>;
    static constexpr int alternativesPrefixLength = 3;
    // Index words read per term; more than any sensible prefix has in a screenshot library.
    static constexpr int alternativesVocabularyLimit = 5000;
    // As matchingIdentifiers(text), with every term of at least alternativesPrefixLength + 1
    // letters matched by any of the words `alternatives` gives for it; shorter terms match
    // themselves. Within the same 0.8 s budget.
    QCoro::Task<std::vector<QUuid>> matchingIdentifiers(QString text, TermAlternatives alternatives);

    // The indexer's re-donation handlers; replaces both at once.
    void installReindexHandlers(ReindexAll all, ReindexIdentifiers identifiers);
    // Requests to donate every item again, or some; `acknowledge` runs once the installed handler
    // has returned, or at once (with an error log) when none is installed.
    void reindexAllSearchableItems(Acknowledgement acknowledge);
    void reindexSearchableItems(QStringList identifiers, Acknowledgement acknowledge);

    // Waits until every write queued before has been applied.
    QCoro::Task<> drain();

    // The item a donation becomes; `locale` formats the date in the title.
    static SearchIndexStorage::Item makeSearchableItem(
        const SearchIndexDonation &donation, const QLocale &locale);
    // The title of an item: "Screenshot", or "Screenshot · " and the abbreviated date.
    static QString title(const std::optional<QDateTime> &createdAt, const QLocale &locale);

    // For tests: the table of donated revisions.
    QHash<QUuid, int64_t> donatedRevisions() const;

private:
    struct Donate {
        std::vector<SearchIndexDonation> donations;
    };
    struct Delete {
        QStringList identifiers;
    };
    struct DeleteAll {
    };
    using Write = std::variant<Donate, Delete, DeleteAll>;

    using StorageQuery = std::function<std::vector<SearchIndexStorage::Match>(
        SearchIndexStorage &, const std::atomic<bool> &)>;
    QCoro::Task<std::vector<QUuid>> runQuery(StorageQuery query);

    void enqueue(Write write);
    void apply(Write write);
    void perform(const Write &write);
    void revokeFailedDonation(const Donate &write);
    static QString writeSummary(const Write &write);

    std::shared_ptr<SearchIndexStorage> m_storage;
    Clock &m_clock;
    bool m_reindexAllWanted = false;

    mutable std::mutex m_revisionsLock;
    QHash<QUuid, int64_t> m_donatedRevisions;

    std::mutex m_handlersLock;
    ReindexAll m_reindexAll;
    ReindexIdentifiers m_reindexIdentifiers;

    std::unique_ptr<QObject> m_timerContext;
    SerialExecutor m_queryExecutor { QStringLiteral("SearchIndex.query") };
    SerialExecutor m_writer { QStringLiteral("SearchIndex.writer") }; // last: destroyed first
};

} // namespace tessaly
