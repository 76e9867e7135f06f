/*
 * Checks the search index service against a real SQLite index file in a temporary folder. A
 * storage wrapper sits between the two: it records write attempts, makes chosen ones throw and
 * lets a test hold the service's threads at a known point. Most tests queue donations and
 * deletions, drain the queue, then search or look at the recorded calls; without the drain a
 * search could run ahead of the writes. Time comes from a manual clock, so a query's budget runs
 * out only when a test advances it. The last tests leave the wrapper out and use the file class,
 * the item builder and services opened by path.
 */
#include "Core/ManualClock.h"
#include "Core/Uuid.h"
#include "Persistence/Sql/SqlError.h"
#include "Persistence/SearchIndexFile.h"
#include "tessaly/Store/SearchIndexService.h"

#include "tests/support/TaskWait.h"

#include <QLocale>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <mutex>
#include <thread>
#include <utility>

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

// The real index file, with chosen writes failing and every attempt recorded.
class FlakyStorage final : public SearchIndexStorage {
public:
    explicit FlakyStorage(std::unique_ptr<SearchIndexFile> file)
        : file(std::move(file))
    {
    }
    void index(const std::vector<Item> &items) override
    {
        // Recorded before the failure is thrown, so a write that fails once and is retried shows
        // as two "index" entries. The throw comes before the file is touched, so a failed attempt
        // changes nothing in it.
        record(QStringLiteral("index"));
        fail(indexFailures);
        file->index(items);
    }
    void deleteIdentifiers(const QStringList &identifiers) override
    {
        // The identifiers go into the entry, so a test can tell which deletion ran and in which
        // order they were passed.
        record(QStringLiteral("delete:") + identifiers.join(u','));
        fail(deleteFailures);
        file->deleteIdentifiers(identifiers);
    }
    void deleteAll() override
    {
        record(QStringLiteral("deleteAll"));
        fail(deleteAllFailures);
        file->deleteAll();
    }
    QStringList identifiers() override { return file->identifiers(); }
    std::vector<Match> query(const QString &text, int limit, const std::atomic<bool> &stop) override
    {
        // Runs on the thread that makes the query, before the file sees it; a hook that blocks
        // here keeps the query in flight for as long as a test needs.
        if (beforeQuery)
            beforeQuery();
        return file->query(text, limit, stop);
    }
    std::vector<Match> queryAlternatives(
        const std::vector<QStringList> &groups, int limit, const std::atomic<bool> &stop) override
    {
        if (beforeQuery)
            beforeQuery();
        return file->queryAlternatives(groups, limit, stop);
    }
    QStringList vocabulary(const QString &prefix, int limit) override
    {
        return file->vocabulary(prefix, limit);
    }
    void interrupt() override
    {
        // Counted as well as passed on, so a test can tell the moment of the interrupt even when
        // no statement is running in the file.
        ++interrupts;
        file->interrupt();
    }

    void record(const QString &call)
    {
        {
            std::lock_guard lock(mutex);
            calls << call;
        }
        // Called after the lock is released: hooks block or queue further donations, and must not
        // do so while holding the mutex that fail() takes next.
        if (onCall)
            onCall(call);
    }
    // Uses up one planned failure per attempt. With the counter at 2, the first two attempts throw
    // and the third goes through; at 0 nothing is thrown.
    void fail(int &failures)
    {
        std::lock_guard lock(mutex);
        if (failures > 0) {
            --failures;
            throw SqlError(SQLITE_IOERR, QStringLiteral("disk I/O error"));
        }
    }

    std::unique_ptr<SearchIndexFile> file;
    // Guards the recorded calls and the failure counters during writes. Tests read or set them
    // without it, so they do that only while no write is queued or running.
    std::mutex mutex;
    QStringList calls;
    int indexFailures = 0;
    int deleteFailures = 0;
    int deleteAllFailures = 0;
    // Atomic because a test reads it while a query is still held on another thread.
    std::atomic<int> interrupts { 0 };
    // Read without the mutex, so it is set or cleared only while no query is running.
    std::function<void()> beforeQuery;
    // Runs on the writer thread at each write attempt, before it fails or succeeds.
    std::function<void(const QString &)> onCall;
};

// The date and the empty tags are fixed, so donations differ only in identifier, text and
// revision. Leaving the revision out gives a donation that cannot be compared with others by age.
SearchIndexDonation donation(
    const QUuid &id, const QString &text, std::optional<int64_t> revision = std::nullopt)
{
    return SearchIndexDonation { id, QDateTime(QDate(2025, 1, 5), QTime(10, 0), Qt::UTC), text,
        QStringList {}, revision, false };
}

// The order of the members matters: the service is declared after the folder and the clock, so it
// is destroyed first, while its file and its clock still exist.
class SearchIndexServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = SearchIndexFile::open(dir.filePath(SearchIndexService::fileName));
        ASSERT_TRUE(opened.ok());
        EXPECT_TRUE((*opened)->wasCreated());
        auto flaky = std::make_shared<FlakyStorage>(std::move(*opened));
        // A plain pointer for setting failures and hooks. After SetUp the service holds the
        // storage, so this is valid only as long as the service lives.
        storage = flaky.get();
        service = std::make_unique<SearchIndexService>(flaky, clock);
    }

    std::vector<QUuid> search(const QString &text) { return test::wait(service->matchingIdentifiers(text)); }
    // Waits for the writes queued before the call. A write that a hook queues in the meantime may
    // need a second drain.
    void drain() { test::wait(service->drain()); }

    QTemporaryDir dir;
    ManualClock clock;
    FlakyStorage *storage = nullptr;
    std::unique_ptr<SearchIndexService> service;
    QUuid a = QUuid::createUuid();
    QUuid b = QUuid::createUuid();
};

TEST_F(SearchIndexServiceTest, DonatedTextIsFoundRankedAndDeletedAgain)
{
    service->donate({ donation(a, QStringLiteral("boarding pass flight LH 404 to Berlin")),
        donation(b, QStringLiteral("flight flight flight status board")) });
    drain();
    // Both match; b comes first because it holds the word three times and a only once. The spaces
    // around the word are ignored.
    EXPECT_EQ(search(QStringLiteral("  flight  ")), (std::vector<QUuid> { b, a }));
    // Every term has to match: b has "flight" but only "board", which is not the word "boarding".
    EXPECT_EQ(search(QStringLiteral("boarding flight")), (std::vector<QUuid> { a }));
    EXPECT_EQ(search(QStringLiteral("Berlín")), (std::vector<QUuid> { a })) << "diacritics are folded";
    service->deleteIdentifiers({ uuidText(a) });
    drain();
    EXPECT_EQ(search(QStringLiteral("flight")), (std::vector<QUuid> { b }));
    test::wait(service->deleteAllAwaitingCompletion());
    EXPECT_TRUE(search(QStringLiteral("flight")).empty());
}

// The launch reads the index's identifiers once: behind every write queued before, so a donation
// or deletion still waiting is already counted.
TEST_F(SearchIndexServiceTest, TheIdentifiersAreReadBehindTheQueuedWrites)
{
    EXPECT_TRUE(test::wait(service->identifiers()).isEmpty());
    service->donate({ donation(a, QStringLiteral("first")), donation(b, QStringLiteral("second")) });
    service->deleteIdentifiers({ uuidText(a) });
    // No drain comes before this. A read that overtook the queue would give an empty list, or one
    // that still holds a.
    EXPECT_EQ(test::wait(service->identifiers()), QStringList { uuidText(b) });
}

TEST_F(SearchIndexServiceTest, BlankTextAsksNothingAndResultsStopAtTwoHundred)
{
    int queries = 0;
    storage->beforeQuery = [&] { ++queries; };
    EXPECT_TRUE(search(QStringLiteral(" \n\t ")).empty());
    // Blank text is answered before the storage is asked, so the hook never ran.
    EXPECT_EQ(queries, 0);
    std::vector<SearchIndexDonation> many;
    for (int i = 0; i < 250; ++i)
        many.push_back(donation(QUuid::createUuid(), QStringLiteral("receipt %1").arg(i)));
    service->donate(many);
    drain();
    // 250 items match and the answer is cut to 200.
    EXPECT_EQ(search(QStringLiteral("receipt")).size(), 200u);
}

// Quotes, FTS5 operators, column filters, NEAR groups, prefix stars and NUL are only text: they
// neither fail the query nor widen what it matches.
TEST_F(SearchIndexServiceTest, HostileQueriesAreOnlyText)
{
    // The first text holds "OR" and "NEAR" as ordinary words, so a query with them can match it as
    // text, which tells that apart from their use as operators.
    service->donate({ donation(a, QStringLiteral("invoice OR total NEAR paid")),
        donation(b, QStringLiteral("something else entirely")) });
    drain();
    struct Case {
        QString query;
        std::vector<QUuid> expected;
    };
    // The query is split at white space and each piece is matched as a phrase, all of them
    // required. "invoice OR something" finds nothing, since no item has all three words; as an
    // operator it would find both. "NEAR(paid invoice)" becomes the pieces "NEAR(paid" and
    // "invoice)", and a has "NEAR paid" side by side. "title:screenshot" stays empty although the
    // items' titles begin with "Screenshot".
    const std::vector<Case> cases {
        { QStringLiteral("invoice OR something"), {} },
        { QStringLiteral("invoice OR"), { a } },
        { QStringLiteral("\"invoice"), { a } },
        { QStringLiteral("inv\"oice"), {} },
        { QStringLiteral("textContent:something"), {} },
        { QStringLiteral("title:screenshot"), {} },
        { QStringLiteral("NEAR(paid invoice)"), { a } },
        { QStringLiteral("inv*"), {} },
        { QStringLiteral("- something"), { b } },
        { QStringLiteral("NOT else"), {} },
        { QStringLiteral("(((\")))"), {} },
        { QStringLiteral("^something"), { b } },
        { QString(QChar(0)) + QStringLiteral("invoice") + QChar(0), { a } },
        { QStringLiteral("\"\" \" \""), {} },
        { QStringLiteral("{title textContent}: else"), {} },
    };
    for (const Case &c : cases)
        EXPECT_EQ(search(c.query), c.expected) << c.query.toStdString();
    // Each piece is put in double quotes and a quote inside it is doubled, which is how FTS5
    // writes a literal string. The two spaces do not produce an empty piece.
    EXPECT_EQ(
        SearchIndexFile::matchExpression(QStringLiteral("a\"b  c*")), QStringLiteral("\"a\"\"b\" \"c*\""));
}

// A term may be matched by the words its alternatives give for it, chosen among the index's
// words that share its first letters; shorter terms, and words the alternatives drop, match only
// themselves. Hostile words stay text here too.
TEST_F(SearchIndexServiceTest, TermsMatchTheAlternativesGivenFromTheIndexWords)
{
    service->donate({ donation(a, QStringLiteral("Invoice 2024 Lighthouse Café")),
        donation(b, QStringLiteral("the involved parties met at the lighthouse")) });
    drain();
    std::vector<std::pair<QString, QStringList>> asked;
    // Notes what it was offered, then returns the term itself and the words it accepts. It accepts
    // "invoice" for "invoices" but refuses "involved", which shares only "invo".
    const auto alternatives = [&asked](const QString &term, const QStringList &words) {
        asked.emplace_back(term, words);
        QStringList forms { term };
        for (const QString &word : words) {
            const bool invoiceForm
                = term.startsWith(QStringLiteral("invoic")) && word.startsWith(QStringLiteral("invoic"));
            if (invoiceForm || (term.startsWith(QStringLiteral("caf")) && word == QStringLiteral("cafe")))
                forms << word;
        }
        return forms;
    };
    const auto searchWith
        = [&](const QString &text) { return test::wait(service->matchingIdentifiers(text, alternatives)); };
    EXPECT_EQ(searchWith(QStringLiteral("invoices")), (std::vector<QUuid> { a }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, QStringLiteral("invoices"));
    // Both words are offered, in lower case as the index holds them. Only b has "involved", so the
    // search above finding a alone shows that a refused word is not searched for.
    EXPECT_EQ(asked[0].second, (QStringList { QStringLiteral("invoice"), QStringLiteral("involved") }));
    EXPECT_EQ(searchWith(QStringLiteral("Invoices LIGHTHOUSE")), (std::vector<QUuid> { a }));
    // "Café" is stored as "cafe", and that is the form the callback compares with.
    EXPECT_EQ(searchWith(QStringLiteral("cafeteria")), (std::vector<QUuid> { a }))
        << "folded as the index folds";
    // "involved" is offered here too, but the callback returns only the term, and no item has
    // "involves".
    EXPECT_TRUE(searchWith(QStringLiteral("involves")).empty());
    EXPECT_EQ(searchWith(QStringLiteral("the")), (std::vector<QUuid> { b })) << "short terms are not widened";
    asked.clear();
    EXPECT_TRUE(searchWith(QStringLiteral("inv\"oice* OR")).empty());
    // Alternatives are joined with OR inside parentheses and the groups with AND. An empty group
    // is dropped, and a group of one needs no parentheses.
    EXPECT_EQ(SearchIndexFile::alternativesExpression(
                  { { QStringLiteral("a\"b"), QStringLiteral("c") }, {}, { QStringLiteral("d") } }),
        QStringLiteral("(\"a\"\"b\" OR \"c\") AND \"d\""));
}

TEST_F(SearchIndexServiceTest, OvertakenDonationsAreSkippedByRevision)
{
    service->donate({ donation(a, QStringLiteral("newer words"), 5) });
    service->donate({ donation(a, QStringLiteral("older words"), 3) });
    drain();
    // The table keeps the highest revision: 5 is already there when 3 arrives, so 3 is not
    // written.
    EXPECT_EQ(service->donatedRevisions().value(a), 5);
    EXPECT_EQ(search(QStringLiteral("newer")), (std::vector<QUuid> { a }));
    EXPECT_TRUE(search(QStringLiteral("older")).empty());

    // Without a revision: skipped when the table has an entry for the screenshot.
    service->donate({ donation(a, QStringLiteral("unrevised")) });
    // A queued donation overtaken by a deletion is skipped; the deletion is written.
    service->donate({ donation(b, QStringLiteral("gone soon"), 1) });
    // An identifier that is no UUID cannot have a table entry, yet it is still passed on to the
    // storage with the others.
    service->deleteIdentifiers({ uuidText(b), QStringLiteral("not-a-uuid") });
    drain();
    EXPECT_TRUE(search(QStringLiteral("unrevised")).empty());
    EXPECT_TRUE(search(QStringLiteral("gone")).empty());
    // The writer may reach b's donation before the deletion is queued, so two or three calls are
    // right: the index write for "newer words", perhaps one for b, and the deletion. A fourth
    // would mean that a donation due to be skipped was written.
    EXPECT_FALSE(storage->calls.contains(QStringLiteral("index")) && storage->calls.count() > 3);
    EXPECT_EQ(storage->calls.last(), QStringLiteral("delete:%1,not-a-uuid").arg(uuidText(b)));

    // Empty lists queue nothing.
    const qsizetype before = storage->calls.size();
    service->donate({});
    service->deleteIdentifiers({});
    drain();
    EXPECT_EQ(storage->calls.size(), before);
}

TEST_F(SearchIndexServiceTest, UpdateByRevisionReplacesTheText)
{
    service->donate({ donation(a, QStringLiteral("first draft"), 1) });
    service->donate({ donation(a, QStringLiteral("second draft"), 2) });
    drain();
    // Holds for either timing: revision 1 is written and then replaced, or is skipped because 2
    // was queued before the writer got to it.
    EXPECT_TRUE(search(QStringLiteral("first")).empty());
    EXPECT_EQ(search(QStringLiteral("draft")), (std::vector<QUuid> { a }));
    // Equal revisions are both written, the second replacing the first.
    service->donate({ donation(a, QStringLiteral("third copy"), 2) });
    drain();
    EXPECT_EQ(search(QStringLiteral("third")), (std::vector<QUuid> { a }));
    EXPECT_TRUE(search(QStringLiteral("second")).empty());
}

TEST_F(SearchIndexServiceTest, OneFailureIsRetriedTwoRevokeOnlyTheFailedRevision)
{
    // The first attempt throws and the service's second one succeeds, so the text is found without
    // a new donation.
    storage->indexFailures = 1;
    service->donate({ donation(a, QStringLiteral("retried text"), 1) });
    drain();
    EXPECT_EQ(search(QStringLiteral("retried")), (std::vector<QUuid> { a }));

    // Revision 2 fails twice, and revision 3 is queued while it fails: the revoke deletes the
    // item but keeps revision 3 in the table, so revision 3 is still written.
    storage->indexFailures = 2;
    bool queued = false;
    storage->onCall = [&](const QString &) {
        // The hook runs at every attempt, so the flag lets only the first one queue revision 3.
        // That is during revision 2's first attempt, before it fails.
        if (!std::exchange(queued, true))
            service->donate({ donation(a, QStringLiteral("newest text"), 3) });
    };
    service->donate({ donation(a, QStringLiteral("failing text"), 2) });
    drain();
    // Revision 3 is queued from the writer thread and may land behind the first drain, so a second
    // one waits for it.
    drain();
    storage->onCall = nullptr;
    EXPECT_EQ(service->donatedRevisions().value(a), 3);
    EXPECT_EQ(search(QStringLiteral("newest")), (std::vector<QUuid> { a }));
    // The last four calls in order: both failed attempts at revision 2, the deletion that revokes
    // it, and the write of revision 3.
    const QStringList tail = storage->calls.mid(storage->calls.size() - 4);
    EXPECT_EQ(tail.join(u' '),
        QStringList({ QStringLiteral("index"), QStringLiteral("index"), QStringLiteral("delete:") + uuidText(a),
                        QStringLiteral("index") })
            .join(u' '));

    // Alone, a donation that fails twice is forgotten and its item removed.
    storage->indexFailures = 2;
    service->donate({ donation(b, QStringLiteral("lonely"), 7) });
    drain();
    EXPECT_FALSE(service->donatedRevisions().contains(b));
    EXPECT_TRUE(search(QStringLiteral("lonely")).empty());
}

TEST_F(SearchIndexServiceTest, DeleteAllWaitsAlsoWhenItFailsTwice)
{
    service->donate({ donation(a, QStringLiteral("kept"), 1), donation(b, QStringLiteral("kept too")) });
    drain();
    storage->deleteAllFailures = 2;
    // The writer is held in a write while the donation and the wipe are queued behind it.
    std::atomic<bool> held { true };
    storage->onCall = [&](const QString &call) {
        // Matches the deletion of "holder" but not "deleteAll", which has no colon, so the wipe
        // itself is not held up.
        if (call.startsWith(QStringLiteral("delete:")))
            while (held)
                std::this_thread::yield();
    };
    service->deleteIdentifiers({ QStringLiteral("holder") });
    service->donate({ donation(a, QStringLiteral("queued with revision"), 2) });
    // A QCoro task starts running when it is called, so the wipe is already queued at this point,
    // while the writer is still held. Releasing the writer earlier could let it write revision 2
    // before the wipe.
    QCoro::Task<> wiping = service->deleteAllAwaitingCompletion();
    // Has to come before the wait, which could not end while the writer spins in the hook.
    held = false;
    test::wait(wiping);
    storage->onCall = nullptr;
    // The table is emptied even though both attempts at the wipe threw.
    EXPECT_TRUE(service->donatedRevisions().isEmpty());
    EXPECT_EQ(storage->calls.mid(storage->calls.size() - 2),
        (QStringList { QStringLiteral("deleteAll"), QStringLiteral("deleteAll") }));
    EXPECT_TRUE(search(QStringLiteral("queued")).empty()) << "the queued revision was skipped";
}

// The budget runs on the injected clock: once it has passed, the running query is interrupted
// and the answer is empty.
TEST_F(SearchIndexServiceTest, QueryIsInterruptedAfterItsBudget)
{
    std::vector<SearchIndexDonation> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back(donation(QUuid::createUuid(), QStringLiteral("common words number %1 of the large index").arg(i)));
    service->donate(many);
    drain();
    // Shows that this query normally fills the limit, so an empty answer further down can only
    // come from the interrupt.
    ASSERT_EQ(search(QStringLiteral("common large")).size(), 200u);

    std::atomic<bool> started { false };
    std::atomic<bool> released { false };
    // Holds the query before it reaches the file. The flags are atomic because the hook runs on
    // another thread while the test goes on.
    storage->beforeQuery = [&] {
        started = true;
        while (!released)
            std::this_thread::yield();
    };
    QCoro::Task<std::vector<QUuid>> running = service->matchingIdentifiers(QStringLiteral("common large"));
    // The clock is advanced only once the query is known to be in flight, so the interrupt falls
    // on a running query.
    ASSERT_TRUE(test::processEventsUntil([&] { return started.load(); }));
    // The budget is 800 ms: nothing happens at 799, and the next millisecond interrupts exactly
    // once.
    clock.advance(799ms);
    EXPECT_EQ(storage->interrupts.load(), 0);
    clock.advance(1ms);
    EXPECT_EQ(storage->interrupts.load(), 1);
    // The query goes on to the file only now, after the interrupt, and its answer must still be
    // empty.
    released = true;
    EXPECT_TRUE(test::wait(running).empty());

    storage->beforeQuery = nullptr;
    EXPECT_EQ(search(QStringLiteral("common large")).size(), 200u) << "the next query runs as usual";
    // Finished and interrupted queries alike leave no budget timer waiting on the clock.
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(SearchIndexFileTest, RaisedStopEndsARunningQuery)
{
    QTemporaryDir dir;
    auto opened = SearchIndexFile::open(dir.filePath(QStringLiteral("index.sqlite")));
    ASSERT_TRUE(opened.ok());
    std::vector<SearchIndexStorage::Item> items;
    for (int i = 0; i < 2000; ++i)
        items.push_back({ QStringLiteral("%1").arg(i), QStringLiteral("d"), QStringLiteral("t"), QStringLiteral("t"),
            std::nullopt, QStringLiteral("alpha beta %1").arg(i), {}, std::nullopt, std::nullopt });
    (*opened)->index(items);
    // Raised before the query starts, so the outcome does not depend on timing. A stopped query
    // throws and does not return the part it has found.
    std::atomic<bool> stop { true };
    EXPECT_THROW((*opened)->query(QStringLiteral("alpha"), 200, stop), SqlError);
    // The same open file answers again once the flag is lowered: 2000 items match, cut to the
    // limit of 200.
    stop = false;
    EXPECT_EQ((*opened)->query(QStringLiteral("alpha"), 200, stop).size(), 200u);
}

TEST(SearchIndexFileTest, DamagedFileIsReplacedAndPrivate)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.sqlite"));
    QFile junk(path);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Bytes without the header of an SQLite database, so the file cannot be opened as one.
    junk.write(QByteArray(8192, 'x'));
    junk.close();
    auto opened = SearchIndexFile::open(path);
    ASSERT_TRUE(opened.ok());
    // A replaced file counts as created, which is what makes the service ask for all items again.
    EXPECT_TRUE((*opened)->wasCreated());
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // Resets the pointer inside the result, which closes the first file before the same path is
    // opened again.
    opened->reset();
    auto again = SearchIndexFile::open(path);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE((*again)->wasCreated());
}

TEST(SearchIndexItemTest, TitleEntityAndEmptyText)
{
    // A fixed locale, so the date in the title does not depend on the machine's settings.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QUuid id = QUuid::createUuid();
    // Noon in local time, so the title shows January 5 in whatever time zone the test runs.
    auto withDate = SearchIndexService::makeSearchableItem(
        SearchIndexDonation {
            id, QDateTime(QDate(2025, 1, 5), QTime(12, 0)), std::nullopt, std::nullopt, 4, true },
        us);
    EXPECT_EQ(withDate.title, QStringLiteral("Screenshot \u00B7 Jan 5, 2025"));
    EXPECT_EQ(withDate.displayName, withDate.title);
    EXPECT_EQ(withDate.uniqueIdentifier, uuidText(id));
    EXPECT_EQ(withDate.domainIdentifier, QStringLiteral("com.halvrn7.tessaly.screenshots"));
    EXPECT_FALSE(withDate.textContent);
    ASSERT_TRUE(withDate.appEntityJSON);
    EXPECT_TRUE(withDate.appEntityJSON->contains(QStringLiteral("\"isShared\":true")));
    // The donation has no field for the source, so the entity gives it as unknown.
    EXPECT_TRUE(withDate.appEntityJSON->contains(QStringLiteral("\"source\":\"unknown\"")));
    auto withoutDate = SearchIndexService::makeSearchableItem(
        SearchIndexDonation {
            id, std::nullopt, QStringLiteral("text"), QStringList { QStringLiteral("tag") }, 1, false },
        us);
    EXPECT_EQ(withoutDate.title, QStringLiteral("Screenshot"));
    // Without a date there is no entity, and the title is the bare word without the separator.
    EXPECT_FALSE(withoutDate.appEntityJSON);
    EXPECT_EQ(withoutDate.contentDescription, QStringLiteral("text"));
}

TEST(SearchIndexReindexTest, RequestsWithoutHandlersAreAcknowledgedAtOnceAndNewFilesAskForAll)
{
    QTemporaryDir dir;
    ManualClock clock;
    auto service = SearchIndexService::open(dir.filePath(SearchIndexService::fileName), clock);
    ASSERT_TRUE(service);
    int acknowledged = 0;
    service->reindexAllSearchableItems([&] { ++acknowledged; });
    service->reindexSearchableItems({ QStringLiteral("X") }, [&] { ++acknowledged; });
    // Checked without waiting: with no handler installed, both acknowledgements are called before
    // the requests return.
    EXPECT_EQ(acknowledged, 2);

    int all = 0;
    QStringList asked;
    service->installReindexHandlers(
        [&]() -> QCoro::Task<> {
            ++all;
            co_return;
        },
        [&](QStringList ids) -> QCoro::Task<> {
            asked = ids;
            co_return;
        });
    // One run, although a request for all items was also made earlier: that one was acknowledged
    // and is not repeated on top.
    EXPECT_EQ(all, 1) << "a new index file asks for every item once";
    const QStringList three { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") };
    service->reindexSearchableItems(three, [&] { ++acknowledged; });
    EXPECT_EQ(asked, three);
    EXPECT_EQ(acknowledged, 3);
}

TEST(SearchIndexReindexTest, AnIndexUnderItsEarlierNameIsKeptAndNeverReplacesACurrentOne)
{
    QTemporaryDir dir;
    ManualClock clock;
    const QUuid id = QUuid::createUuid();
    {
        // Lives in its own block, so the index is closed before its file is moved.
        auto earlier = SearchIndexService::open(dir.filePath(SearchIndexService::earlierFileName), clock);
        ASSERT_TRUE(earlier);
        earlier->donate({ donation(id, QStringLiteral("quarterly invoice")) });
        test::wait(earlier->drain());
    }

    // Not only a lookup: when just the earlier name exists, the call renames that file to the
    // current one, as the next two checks show.
    const QString path = SearchIndexService::pathInFolder(dir.path());
    EXPECT_EQ(path, dir.filePath(SearchIndexService::fileName));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(SearchIndexService::earlierFileName)));
    auto service = SearchIndexService::open(path, clock);
    ASSERT_TRUE(service);
    int all = 0;
    service->installReindexHandlers(
        [&]() -> QCoro::Task<> {
            ++all;
            co_return;
        },
        [](QStringList) -> QCoro::Task<> { co_return; });
    // The moved file does not count as newly created, so installing the handlers asks for nothing.
    EXPECT_EQ(all, 0) << "the moved index is not rebuilt";
    EXPECT_EQ(test::wait(service->matchingIdentifiers(QStringLiteral("invoice"))), std::vector<QUuid> { id });
    service.reset();

    // With both names present the current index stays, and the earlier file is left alone.
    QFile leftover(dir.filePath(SearchIndexService::earlierFileName));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    // Not a usable index. Had it taken the place of the current file, the search at the end would
    // no longer find the invoice.
    leftover.write("older");
    leftover.close();
    EXPECT_EQ(SearchIndexService::pathInFolder(dir.path()), path);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(SearchIndexService::earlierFileName)));
    auto again = SearchIndexService::open(path, clock);
    ASSERT_TRUE(again);
    EXPECT_EQ(test::wait(again->matchingIdentifiers(QStringLiteral("invoice"))), std::vector<QUuid> { id });
}

} // namespace
