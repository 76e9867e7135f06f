// Moving screenshots to and out of the Trash, the private flag, their analytics, and the
// system-search donation of one row.

#include "tessaly/Store/SearchIndexDonationOf.h"
#include "tessaly/Store/ScreenshotStore.h"

#include "Core/Uuid.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlError.h"
#include "Telemetry/AnalyticsEvent.h"
#include "Telemetry/TelemetryService.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"

#include <algorithm>

namespace tessaly {

namespace {

QString errorTypeName(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SqlError &) {
        return QStringLiteral("SqlError");
    } catch (...) {
    }
    return QStringLiteral("Error");
}

QString bulkText(int64_t count)
{
    return count == 1 ? QStringLiteral("false") : QStringLiteral("true");
}

template<class List>
bool holds(const List &list, const QUuid &id)
{
    return std::any_of(list.begin(), list.end(), [&](const Screenshot &s) { return s.id() == id; });
}

std::vector<Screenshot> without(std::vector<Screenshot> list, const QUuid &id)
{
    std::erase_if(list, [&](const Screenshot &s) { return s.id() == id; });
    return list;
}

} // namespace

// ---- trash ------------------------------------------------------------------------------------

QCoro::Task<bool> ScreenshotStore::trash(QUuid id, QString sourceLabel, bool trackEvent)
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    // Only the upload-backlog hook needs the row as it was; a failed read just skips it.
    std::optional<Screenshot> before;
    try {
        auto read = database->screenshot(id, std::nullopt);
        before = co_await read;
    } catch (...) {
    }
    if (!self)
        co_return false;

    const QDateTime now = clock().now();
    int64_t changed = 0;
    try {
        auto write
            = database->dbWriter().write([id, now](SqlConnection &db) { return moveToTrash(db, id, now); });
        changed = co_await write;
    } catch (...) {
        const auto error = std::current_exception();
        qCCritical(logger).noquote()
            << QStringLiteral("trash %1 failed: %2").arg(shortID(id), errorDescription(error));
        TelemetryService::captureError(errorTypeName(error), errorDescription(error),
            { { QStringLiteral("action"), QStringLiteral("trash") },
                { QStringLiteral("screenshot_id"), uuidText(id) } });
        co_return false;
    }
    if (changed < 1)
        co_return false;
    if (!self)
        co_return true;

    removeFromLoadedAfterTrash(id);
    if (SearchIndex *index = services().spotlightIndex)
        index->deleteIdentifiers({ uuidText(id) });
    if (trackEvent)
        trackTrashed(1, sourceLabel);
    if (before && before->countsTowardUploadProgress() && hooks.onBulkRemoval)
        hooks.onBulkRemoval(1);
    co_return true;
}

void ScreenshotStore::removeFromLoadedAfterTrash(const QUuid &id)
{
    // The window observation may already have delivered a window without the screenshot.
    if (!holds(m_screenshots, id) && !holds(m_loadedPageItems, id))
        return;
    setScreenshots(without(m_screenshots, id));
    setLoadedPageItems(without(m_loadedPageItems, id));
    setTotalCount(std::max<int64_t>(0, m_totalCount - 1));
    setStructuralVersion(m_structuralVersion + 1);
    rebuildAllLoaded();
}

// ---- restore ----------------------------------------------------------------------------------

QCoro::Task<> ScreenshotStore::restoreFromTrash(QUuid id)
{
    auto restore = restoreFromTrash(id, QStringLiteral("other"), true);
    co_await restore;
}

QCoro::Task<bool> ScreenshotStore::restoreFromTrash(QUuid id, QString sourceLabel, bool trackEvent)
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    int64_t changed = 0;
    try {
        auto write = database->dbWriter().write([id](SqlConnection &db) { return moveOutOfTrash(db, id); });
        changed = co_await write;
    } catch (...) {
        qCCritical(logger).noquote() << QStringLiteral("restoreFromTrash %1 failed: %2")
                                            .arg(shortID(id), errorDescription(std::current_exception()));
        throw;
    }
    if (changed < 1)
        co_return false;
    if (!self)
        co_return true;
    if (trackEvent)
        trackRestored(1, sourceLabel);

    // The restored screenshot may push the library over a confirmed limit; a screenshot that
    // falls outside it is not read back below and so not donated.
    auto enforce = enforceLibraryCap();
    co_await enforce;
    if (!self)
        co_return true;
    auto read = screenshot(id);
    const std::optional<Screenshot> restored = co_await read;
    if (self && restored)
        donateScreenshotToSpotlight(*restored);
    co_return true;
}

void ScreenshotStore::donateScreenshotToSpotlight(const Screenshot &screenshot)
{
    SearchIndex *index = services().spotlightIndex;
    if (!index)
        return;
    if (screenshot.isPrivate || screenshot.trashedAt) {
        index->deleteIdentifiers({ uuidText(screenshot.id()) });
        return;
    }
    index->donate({ searchIndexDonationOf(screenshot) });
}

// ---- private flag -----------------------------------------------------------------------------

QCoro::Task<bool> ScreenshotStore::markPrivate(QUuid id, bool isPrivate, bool trackEvent)
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    int64_t changed = 0;
    try {
        auto write = database->dbWriter().write([id, isPrivate](SqlConnection &db) {
            return db.execute(QStringLiteral("UPDATE \"screenshot\" SET \"isPrivate\" = ? WHERE \"id\" = ?"),
                isPrivate, uuidText(id));
        });
        changed = co_await write;
    } catch (...) {
        if (self)
            qCCritical(logger).noquote() << QStringLiteral("markPrivate %1 failed: %2")
                                                .arg(shortID(id), errorDescription(std::current_exception()));
        co_return false;
    }
    if (!self)
        co_return true;
    // The row is private first, so nothing uploads it again; then its record leaves the cloud. A
    // run that ends in between leaves the withdrawal to the sync engine's next start. Taken out of
    // the Private list, it goes up again (the sync engine keeps a withdrawal from deleting it).
    if (changed > 0) {
        const IdHook &next = isPrivate ? hooks.onMarkedPrivate : hooks.onRemovedFromPrivate;
        if (next)
            next(id);
    }
    mutateLoadedScreenshot(id, [isPrivate](Screenshot &s) { s.isPrivate = isPrivate; });
    // A private screenshot must not stay findable through the system search.
    if (isPrivate) {
        if (SearchIndex *index = services().spotlightIndex)
            index->deleteIdentifiers({ uuidText(id) });
    }
    if (trackEvent)
        trackPrivateToggled(1, isPrivate);
    if (isPrivate || changed < 1)
        co_return true;
    // Made visible again: its entry went when it became private, so donate it anew.
    auto read = screenshot(id);
    const std::optional<Screenshot> visible = co_await read;
    if (self && visible)
        donateScreenshotToSpotlight(*visible);
    co_return true;
}

// ---- analytics --------------------------------------------------------------------------------

QString ScreenshotStore::trashCountBucket(int64_t count)
{
    if (count <= 1)
        return QStringLiteral("1");
    if (count <= 5)
        return QStringLiteral("2-5");
    if (count <= 20)
        return QStringLiteral("6-20");
    return QStringLiteral("21+");
}

void ScreenshotStore::trackTrashed(int64_t count, const QString &sourceLabel)
{
    if (count < 1)
        return;
    TelemetryService::track(QString::fromLatin1(AnalyticsEvent::Name::screenshotTrashed),
        { { QStringLiteral("count"), trashCountBucket(count) }, { QStringLiteral("bulk"), bulkText(count) },
            { QStringLiteral("source"), sourceLabel } });
}

void ScreenshotStore::trackRestored(int64_t count, const QString &sourceLabel)
{
    if (count < 1)
        return;
    TelemetryService::track(QString::fromLatin1(AnalyticsEvent::Name::screenshotRestored),
        { { QStringLiteral("count"), trashCountBucket(count) }, { QStringLiteral("bulk"), bulkText(count) },
            { QStringLiteral("source"), sourceLabel } });
}

void ScreenshotStore::trackPrivateToggled(int64_t count, bool hidden)
{
    if (count < 1)
        return;
    TelemetryService::track(QString::fromLatin1(AnalyticsEvent::Name::privateItemToggled),
        { { QStringLiteral("count"), trashCountBucket(count) },
            { QStringLiteral("hidden"), hidden ? QStringLiteral("true") : QStringLiteral("false") } });
}

} // namespace tessaly
