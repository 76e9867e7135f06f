/*
 * Keeps the library store's observable state, patches loaded screenshots in memory, reads single
 * rows and hands deletions to the cloud side. The setters emit their signal after the field has
 * its new value. m_allLoaded is derived from m_screenshots and m_loadedPageItems: rebuildAllLoaded
 * merges them anew, while mutateLoadedScreenshot patches the copies in all three lists. Both raise
 * the revision, which tells listeners that the merged list was touched. The coroutines copy what
 * they need before they suspend, as the store may be gone when they resume.
 */
#include "tessaly/Store/ScreenshotStore.h"
#include "Core/ErrorDescription.h"

#include "Core/Logging.h"
#include "Core/Uuid.h"
#include "tessaly/App/AppSettings.h"

#include <stdexcept>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcStore, "store")

const QLoggingCategory &ScreenshotStore::logger()
{
    return lcStore();
}

QString ScreenshotStore::shortID(const QUuid &id)
{
    return uuidText(id).left(8);
}

QString ScreenshotStore::errorDescription(std::exception_ptr error)
{
    return describeError(error);
}

// The clock and the settings fall back to the shared ones when they are not supplied; the file
// store has no fallback and its absence throws.
ScreenshotStore::ScreenshotStore(std::shared_ptr<AppDatabase> database, Services services, QObject *parent)
    : QObject(parent)
    , m_database(std::move(database))
    , m_services(services)
    , m_clock(services.clock ? services.clock : &Clock::system())
    , m_settings(services.settings ? services.settings : &AppSettings::shared())
{
    if (!services.fileStore)
        throw std::invalid_argument("ScreenshotStore needs a file store: deleted rows must take their files along");
    // Assigned directly, not through the setters: nobody can be connected to the signals during
    // construction.
    m_libraryCap = m_settings->libraryCap();
    m_libraryCapConfirmed = m_settings->libraryCapConfirmed();
}

ScreenshotStore::~ScreenshotStore()
{
    // Done in the destructor body, while the members that the tasks may use still exist.
    cancelAllTasks();
}

// ---- observable setters ---------------------------------------------------------------------

namespace {
using ScreenshotList = std::vector<Screenshot>;
using SourceCountMap = std::map<Screenshot::Source, int64_t>;
using NameMap = QHash<QString, QString>;
using CleanupProgress = std::optional<ScreenshotStore::LibraryCleanupProgress>;
// Both parameters deduce the same T, so callers must pass an rvalue of exactly the field's type.
// For screenshot lists the non-template overload below wins, because overload resolution prefers
// it on an equal match.
template<class T>
bool assignIfChanged(T &field, T &&value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}
// A list of screenshots changes also when only their recognised lines do: a search that finds
// the rows already loaded brings their lines, and the feed draws its highlights from them.
bool assignIfChanged(ScreenshotList &field, ScreenshotList &&value)
{
    if (Screenshot::equalWithLines(field, value))
        return false;
    field = std::move(value);
    return true;
}
} // namespace

// Setting a value equal to the present one emits nothing: setTotalCount(5) on a count of 5 is
// silent. The type must be a single macro argument, so types with a comma between their template
// arguments need an alias such as SourceCountMap.
#define TESSALY_STORE_SETTER(Setter, field, Type, signal)                                                    \
    void ScreenshotStore::Setter(Type value)                                                                 \
    {                                                                                                        \
        if (assignIfChanged(field, std::move(value)))                                                        \
            Q_EMIT signal();                                                                                 \
    }

TESSALY_STORE_SETTER(setScreenshots, m_screenshots, ScreenshotList, screenshotsChanged)
TESSALY_STORE_SETTER(setLoadedPageItems, m_loadedPageItems, ScreenshotList, loadedPageItemsChanged)
TESSALY_STORE_SETTER(setAllLoaded, m_allLoaded, ScreenshotList, allLoadedChanged)
TESSALY_STORE_SETTER(setAllLoadedIDs, m_allLoadedIDs, QSet<QUuid>, allLoadedIDsChanged)
TESSALY_STORE_SETTER(setAllLoadedRevision, m_allLoadedRevision, int64_t, allLoadedRevisionChanged)
TESSALY_STORE_SETTER(setStructuralVersion, m_structuralVersion, int64_t, structuralVersionChanged)
TESSALY_STORE_SETTER(setTotalCount, m_totalCount, int64_t, totalCountChanged)
TESSALY_STORE_SETTER(setSourceCounts, m_sourceCounts, SourceCountMap, sourceCountsChanged)
TESSALY_STORE_SETTER(setOriginCounts, m_originCounts, AppDatabase::OriginCounts, originCountsChanged)
TESSALY_STORE_SETTER(setIndexDone, m_indexDone, int64_t, indexDoneChanged)
TESSALY_STORE_SETTER(setIndexTotal, m_indexTotal, int64_t, indexTotalChanged)
TESSALY_STORE_SETTER(setTrashedScreenshots, m_trashedScreenshots, ScreenshotList, trashedScreenshotsChanged)
TESSALY_STORE_SETTER(setPrivateScreenshots, m_privateScreenshots, ScreenshotList, privateScreenshotsChanged)
TESSALY_STORE_SETTER(
    setActiveFilterValue, m_activeFilter, std::optional<ScreenshotOrigin>, activeFilterChanged)
TESSALY_STORE_SETTER(setSearchQueryValue, m_searchQuery, QString, searchQueryChanged)
TESSALY_STORE_SETTER(setHasLoadedInitial, m_hasLoadedInitial, bool, hasLoadedInitialChanged)
TESSALY_STORE_SETTER(setIsFilterUpdating, m_isFilterUpdating, bool, isFilterUpdatingChanged)
TESSALY_STORE_SETTER(setICloudAvailable, m_iCloudAvailable, std::optional<bool>, iCloudAvailableChanged)
TESSALY_STORE_SETTER(setLibraryCapValue, m_libraryCap, std::optional<int64_t>, libraryCapChanged)
TESSALY_STORE_SETTER(setLibraryCapConfirmedValue, m_libraryCapConfirmed, bool, libraryCapConfirmedChanged)
TESSALY_STORE_SETTER(
    setLibraryCleanupProgress, m_libraryCleanupProgress, CleanupProgress, libraryCleanupProgressChanged)
TESSALY_STORE_SETTER(setGroupNames, m_groupNames, NameMap, groupNamesChanged)
TESSALY_STORE_SETTER(
    setDidLogUnconfirmedCapSkip, m_didLogUnconfirmedCapSkip, bool, didLogUnconfirmedCapSkipChanged)

#undef TESSALY_STORE_SETTER

void ScreenshotStore::setFeedError(std::optional<QString> value)
{
    // There is no comparison here, so the same error text set twice is signalled twice.
    m_feedError = std::move(value);
    Q_EMIT feedErrorChanged();
}

void ScreenshotStore::setPendingLibraryCapConfirmation(std::optional<PendingLibraryCapConfirmation> value)
{
    if (!assignIfChanged(m_pendingLibraryCapConfirmation, std::move(value)))
        return;
    Q_EMIT pendingLibraryCapConfirmationChanged();
    // Runs after the signal's directly connected slots and passes the member, so it sees any
    // change those slots made.
    if (onPendingLibraryCapConfirmationChanged)
        onPendingLibraryCapConfirmationChanged(m_pendingLibraryCapConfirmation);
}

// ---- in-memory patchers ---------------------------------------------------------------------

namespace {
// Mutates the first element with the id; true when one was found.
bool mutateFirst(
    std::vector<Screenshot> &list, const QUuid &id, const std::function<void(Screenshot &)> &mutation)
{
    for (auto &screenshot : list) {
        if (screenshot.id() == id) {
            mutation(screenshot);
            return true;
        }
    }
    return false;
}
} // namespace

// Each list holds its own copy of a screenshot, so the mutation can run up to three times and must
// give the same result on each copy. It must leave the id alone, since the id list and set are not
// rebuilt. Signals go out as soon as one list is patched: a direct slot of screenshotsChanged
// still finds the old copy in m_allLoaded. A signal is emitted whenever the id is found, even if
// the mutation changed nothing.
void ScreenshotStore::mutateLoadedScreenshot(
    const QUuid &id, const std::function<void(Screenshot &)> &mutation)
{
    if (mutateFirst(m_screenshots, id, mutation))
        Q_EMIT screenshotsChanged();
    if (mutateFirst(m_loadedPageItems, id, mutation))
        Q_EMIT loadedPageItemsChanged();
    if (mutateFirst(m_allLoaded, id, mutation)) {
        Q_EMIT allLoadedChanged();
        setAllLoadedRevision(m_allLoadedRevision + 1);
    }
}

// Puts m_screenshots first and then the page items, keeping the first copy of each id. With [A, B]
// and [B, C] the result is [A, B, C], and B is the copy from m_screenshots.
void ScreenshotStore::rebuildAllLoaded()
{
    std::vector<Screenshot> merged;
    merged.reserve(m_screenshots.size() + m_loadedPageItems.size());
    QSet<QUuid> seen;
    std::vector<QUuid> ids;
    ids.reserve(merged.capacity());
    for (const auto *list : { &m_screenshots, &m_loadedPageItems }) {
        for (const auto &screenshot : *list) {
            if (seen.contains(screenshot.id()))
                continue;
            seen.insert(screenshot.id());
            ids.push_back(screenshot.id());
            merged.push_back(screenshot);
        }
    }
    // The revision goes last, so that its listeners find the list, the id list and the id set all
    // up to date. A direct slot of allLoadedChanged runs earlier and still sees the old ids. The
    // revision rises even when the merge equals the previous one.
    setAllLoaded(std::move(merged));
    m_allLoadedIDList = std::move(ids);
    setAllLoadedIDs(std::move(seen));
    setAllLoadedRevision(m_allLoadedRevision + 1);
}

// ---- single reads ---------------------------------------------------------------------------

QCoro::Task<std::optional<Screenshot>> ScreenshotStore::screenshot(QUuid id)
{
    // The store may be destroyed during the await. The limit is therefore read beforehand, the
    // copied shared_ptr keeps the database alive, and the QPointer shows afterwards whether the
    // store still exists.
    QPointer<ScreenshotStore> self(this);
    const auto cap = effectiveLibraryCap();
    auto database = m_database;
    try {
        auto read = database->screenshot(id, cap);
        co_return co_await read;
    } catch (...) {
        // A failed read is logged only while the store exists; in either case the caller gets
        // std::nullopt.
        if (self)
            qCWarning(lcStore).noquote() << "screenshot" << shortID(id)
                                         << "read failed:" << errorDescription(std::current_exception());
    }
    co_return std::nullopt;
}

// ---- cloud hand-off -------------------------------------------------------------------------

QCoro::Task<bool> ScreenshotStore::handOffCloudDeletes(std::vector<QUuid> ids)
{
    // With nothing to delete or no hook installed there is nothing to wait for, and true lets the
    // caller go on.
    if (ids.empty() || !hooks.onDeletedBatch)
        co_return true;
    // Counted before the move below, which gives the ids away.
    const auto asked = int64_t(ids.size());
    int64_t recorded = 0;
    try {
        auto handOff = hooks.onDeletedBatch(std::move(ids));
        recorded = co_await handOff;
    } catch (...) {
        qCCritical(lcStore).noquote()
            << "cloud delete handoff failed:" << errorDescription(std::current_exception());
        co_return false;
    }
    // All or nothing: if 3 deletes were asked for and 2 recorded, the answer is false, and the
    // caller is to keep its local rows. No member is used after the await, so this part does not
    // depend on the store being alive.
    if (recorded != asked) {
        qCCritical(lcStore).noquote()
            << QStringLiteral("cloud delete handoff recorded %1/%2 — keeping local rows")
                   .arg(recorded)
                   .arg(asked);
        co_return false;
    }
    co_return true;
}

} // namespace tessaly
