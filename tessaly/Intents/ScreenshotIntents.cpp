/*
 * Answers the requests of scripts by reading rows through the bridge's store and turning them into
 * entities. Database requests first take the database and the library limit together, then suspend
 * while the rows are read. The code requests are layered: latestCode() finds a candidate,
 * copyCode() puts the code on the clipboard, and verificationCode() decides from a fresh read
 * whether the row may give one. The libraryAvailable flag tells a missing library from a search
 * that found nothing.
 */
#include "tessaly/Intents/ScreenshotIntents.h"

#include "Core/Logging.h"
#include "Core/RawValueEnum.h"
#include "Core/Uuid.h"
#include "Intelligence/DetectedDataDetector.h"
#include "Persistence/AppDatabase.h"
#include "Telemetry/AnalyticsEnumerations.h"
#include "Telemetry/AnalyticsEvent.h"
#include "Telemetry/TelemetryService.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"
#include "tessaly/Detail/DetailClipboard.h"
#include "tessaly/Indexing/VisionIndexer.h"
#include "tessaly/Store/ScreenshotStore.h"

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcIntents, "intents")

namespace {

// Built on first use and kept for the whole run, so the returned reference stays valid. UTC keeps
// the moment the same whatever the machine's time zone.
const QDateTime &distantFuture()
{
    static const QDateTime future(QDate(4001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return future;
}

// The store's database and confirmed limit, taken on the main thread before any read.
struct LibraryAccess {
    // Shared ownership keeps the database alive while a request is suspended, even if the store
    // goes away meanwhile.
    std::shared_ptr<AppDatabase> database;
    std::optional<int64_t> cap;
};

// Gives nothing for a null bridge, a store that is gone or a store without a database yet, so
// callers test only the result.
std::optional<LibraryAccess> libraryAccess(const IntentBridge *bridge)
{
    ScreenshotStore *store = bridge ? bridge->store.data() : nullptr;
    if (!store || !store->sharedDatabase())
        return std::nullopt;
    return LibraryAccess { store->sharedDatabase(), store->effectiveLibraryCap() };
}

std::vector<ScreenshotAppEntity> entitiesOf(const std::vector<Screenshot> &rows)
{
    std::vector<ScreenshotAppEntity> entities;
    entities.reserve(rows.size());
    for (const Screenshot &row : rows)
        entities.push_back(makeScreenshotAppEntity(row));
    return entities;
}

} // namespace

// m_clock reads m_deps, which works because m_deps is declared first in the class. The bridge,
// pasteboard and clock are borrowed: they, and this object, must outlive any request still
// suspended.
ScreenshotIntents::ScreenshotIntents(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_clock(m_deps.clock ? m_deps.clock : &Clock::system())
{
}

bool ScreenshotIntents::isLibraryAvailable() const
{
    return libraryAccess(m_deps.bridge).has_value();
}

// Sends the intent's name alone, without the query or the screenshot's id. The name is read as
// Latin-1.
void ScreenshotIntents::track(const char *intent)
{
    TelemetryService::track(QString::fromLatin1(AnalyticsEvent::Name::featureUsed),
        { { QStringLiteral("feature"), rawValue(AnalyticsFeature::appIntentRun) },
            { QStringLiteral("intent"), QString::fromLatin1(intent) } });
}

// Reads the ids one after another, which keeps their order; an id given twice yields two entities.
QCoro::Task<ScreenshotIntents::Entities> ScreenshotIntents::entities(std::vector<QUuid> ids)
{
    const std::optional<LibraryAccess> access = libraryAccess(m_deps.bridge);
    if (!access)
        co_return Entities {};
    Entities result { true, {}, {} };
    for (const QUuid &id : ids) {
        const std::optional<Screenshot> row = co_await access->database->screenshot(id, access->cap);
        // Ids that don't qualify are dropped without a gap, so the result can be shorter than the
        // request and must be matched by id, not by position.
        if (row && !row->trashedAt && !row->isPrivate)
            result.entities.push_back(makeScreenshotAppEntity(*row));
    }
    co_return result;
}

QCoro::Task<ScreenshotIntents::Entities> ScreenshotIntents::entitiesMatching(QString text)
{
    const std::optional<LibraryAccess> access = libraryAccess(m_deps.bridge);
    if (!access)
        co_return Entities {};
    Entities result { true, {}, {} };
    // A failed read ends here as a log line: the caller sees an available library with no
    // entities, just as when nothing matches.
    try {
        result.entities = entitiesOf(co_await access->database->searchScreenshots(distantFuture(),
            std::nullopt, std::nullopt, text, std::nullopt, std::nullopt, access->cap, entityPageSize));
    } catch (const std::exception &e) {
        qCWarning(lcIntents).noquote() << "entitiesMatching: search failed:" << e.what();
    }
    co_return result;
}

ScreenshotIntents::Entities ScreenshotIntents::suggestedEntities() const
{
    ScreenshotStore *store = m_deps.bridge ? m_deps.bridge->store.data() : nullptr;
    if (!store)
        return {};
    const std::vector<Screenshot> &loaded = store->screenshots();
    // Keeps the end of the copied range within the page: 7 loaded screenshots give 7 entities, 50
    // give 20.
    const size_t count = std::min(loaded.size(), size_t(entityPageSize));
    return { true, entitiesOf(std::vector<Screenshot>(loaded.begin(), loaded.begin() + qsizetype(count))),
        {} };
}

// True says that the indexer was asked and its task finished, not that each id was found.
QCoro::Task<bool> ScreenshotIntents::reindex(std::vector<QUuid> ids)
{
    QPointer<VisionIndexer> indexer = m_deps.bridge ? m_deps.bridge->visionIndexer : nullptr;
    if (!indexer)
        co_return false;
    // An empty list means everything, so a caller that filters its ids must not pass on a list
    // that came out empty.
    if (ids.empty()) {
        co_await indexer->redonateAllRecognized();
        co_return true;
    }
    QStringList identifiers;
    for (const QUuid &id : ids)
        identifiers.append(uuidText(id));
    co_await indexer->redonateByIdentifiers(identifiers);
    co_return true;
}

QCoro::Task<ScreenshotIntents::Entities> ScreenshotIntents::search(QString query)
{
    track("search_screenshots");
    const ParsedSearch parsed = co_await SearchQueryResolution::resolve(
        query, m_clock->now(), SearchQueryParser::Calendar::current(), m_deps.interpret);
    // Taken after the query is resolved, because the interpreter may suspend for a while and the
    // store can come or go in that time.
    const std::optional<LibraryAccess> access = libraryAccess(m_deps.bridge);
    if (!access)
        co_return Entities {};
    Entities result { true, {}, {} };
    // Both bounds stay unset when the request named no date, which leaves the search open at
    // either end.
    std::optional<QDateTime> from;
    std::optional<QDateTime> to;
    if (parsed.dateRange) {
        from = parsed.dateRange->start;
        to = parsed.dateRange->end;
    }
    try {
        result.entities = entitiesOf(co_await access->database->searchScreenshots(
            distantFuture(), std::nullopt, std::nullopt, parsed.text, from, to, access->cap, entityPageSize));
    } catch (const std::exception &e) {
        qCWarning(lcIntents).noquote() << "search: failed:" << e.what();
    }
    co_return result;
}

// Works on the redaction-safe text, so a code that was redacted out of it is not found. With
// several codes the detector's order decides; items of other kinds are passed over.
std::optional<QString> ScreenshotIntents::firstCode(const Screenshot &screenshot)
{
    const std::optional<QString> text = RedactionSafeScreenshotSnapshot(screenshot).safeText;
    if (!text || text->isEmpty())
        return std::nullopt;
    for (const DetectedDataItem &item : DetectedDataDetector::detectDataItems(*text)) {
        if (item.kind == DetectedDataItem::Kind::code)
            return item.value;
    }
    return std::nullopt;
}

// The library is looked up again after the read: if it went away while the read was suspended, the
// row is dropped and no code is given. A failed read also gives none.
QCoro::Task<std::optional<QString>> ScreenshotIntents::verificationCode(QUuid screenshot)
{
    const std::optional<LibraryAccess> access = libraryAccess(m_deps.bridge);
    if (!access)
        co_return std::nullopt;
    std::optional<Screenshot> row;
    try {
        row = co_await access->database->screenshot(screenshot, access->cap);
    } catch (const std::exception &e) {
        qCWarning(lcIntents).noquote() << "verificationCode: read failed:" << e.what();
        co_return std::nullopt;
    }
    // A trashed or private screenshot gives nothing away, whoever asks.
    if (!row || row->trashedAt || row->isPrivate || !libraryAccess(m_deps.bridge))
        co_return std::nullopt;
    co_return firstCode(*row);
}

QCoro::Task<std::optional<QString>> ScreenshotIntents::copyCode(QUuid screenshot)
{
    const std::optional<QString> code = co_await verificationCode(screenshot);
    // The code is returned even without a pasteboard, so a value means that a code was found, not
    // that it was copied.
    if (code && m_deps.pasteboard)
        DetailClipboard::copyText(*m_deps.pasteboard, *code, true);
    co_return code;
}

QCoro::Task<ScreenshotIntents::LatestCode> ScreenshotIntents::latestCode()
{
    track("latest_verification_code");
    const std::optional<LibraryAccess> access = libraryAccess(m_deps.bridge);
    if (!access)
        co_return LatestCode { false, {}, std::nullopt, unavailableDialog() };
    std::vector<Screenshot> rows;
    try {
        rows = co_await access->database->searchScreenshots(distantFuture(), std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, access->cap, codeScanSize);
    } catch (const std::exception &e) {
        qCWarning(lcIntents).noquote() << "latestCode: read failed:" << e.what();
    }
    // After a failed read there are no rows, so the request ends with the answer that no code was
    // found.
    for (const Screenshot &row : rows) {
        if (!firstCode(row))
            continue;
        const ScreenshotAppEntity entity = makeScreenshotAppEntity(row);
        // The copy reads the screenshot again, so a change since the scan is honoured.
        const std::optional<QString> copied = co_await copyCode(row.id());
        // The row was trashed, made private or otherwise lost its code since the scan. The search
        // stops here, because an older row's code would be announced as the latest.
        if (!copied)
            break;
        co_return LatestCode { true, *copied, entity, QStringLiteral("Copied your latest code: ") + *copied };
    }
    co_return LatestCode { true, {}, std::nullopt,
        QStringLiteral("No verification code found in your recent screenshots.") };
}

QCoro::Task<ScreenshotIntents::Entities> ScreenshotIntents::findSimilar(QUuid screenshot)
{
    track("find_similar_screenshots");
    QPointer<ScreenshotStore> store = m_deps.bridge ? m_deps.bridge->store : nullptr;
    if (!store)
        co_return Entities { false, {}, unavailableDialog() };
    const std::vector<Screenshot> rows = co_await store->findSimilar(screenshot, similarLimit);
    Entities result { true, entitiesOf(rows), {} };
    // Holds the promised limit whatever the store returns. The cut comes before the sentence is
    // built, so 23 rows are announced as 20, matching the list.
    if (result.entities.size() > size_t(similarLimit))
        result.entities.resize(size_t(similarLimit));
    result.dialog = QStringLiteral("Found %1 similar screenshots.").arg(result.entities.size());
    co_return result;
}

} // namespace tessaly
