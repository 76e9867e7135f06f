// Fetched changes of the shared database: the edit permission of each share, the shared
// screenshots as items for the library write, and the records that went.
#include "Sharing/SharedSyncEngine.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/ErrorDescription.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlStatement.h"
#include "Platform/Cloud/CloudService.h"
#include "Sharing/SharedSyncEngineLogging.h"
#include "Sync/FailedSaveTriage.h"
#include "Sync/SyncDeliveryStage.h"
#include "Sync/SyncEngine.h"
#include "Sync/SyncRecordReading.h"
#include "Sync/SyncStageTelemetry.h"
#include "Sync/SyncStagedFiles.h"

#include <QSettings>
#include <QVariantMap>

namespace tessaly {

// Works in a fixed order: permissions of the shares named by the records, local edit dates, items,
// one library write for all items, and last the deletions. Each step uses what the one before it
// left.
QCoro::Task<> SharedSyncEngine::handleFetchedRecordZoneChanges(
    CloudSyncEvents::FetchedRecordZoneChanges changes, CloudSyncEngine *engine)
{
    // The pointer serves only as an identity here. An event of an engine that was replaced must
    // not write rows or add to the counters of the pass that runs now.
    if (m_engine.get() != engine) {
        qCDebug(lcSharedSync) << "fetchedRecordZoneChanges: ignoring event from a superseded shared engine";
        co_return;
    }
    qCDebug(lcSharedSync).noquote() << QStringLiteral("fetchedRecordZoneChanges: %1 mods / %2 deletions")
                                           .arg(changes.modifications.size())
                                           .arg(changes.deletions.size());
    const int64_t stageCount = int64_t(changes.modifications.size() + changes.deletions.size());

    // Shares first, so that the screenshots of this event get their share's permission.
    std::vector<CloudRecordID> shares;
    // Many records usually hang on one share, so each share is listed once. A record without a
    // share reference adds nothing.
    for (const CloudRecord &record : changes.modifications) {
        const std::optional<CloudRecordID> &share = record.shareReference();
        if (share && std::find(shares.begin(), shares.end(), *share) == shares.end())
            shares.push_back(*share);
    }
    auto learning = learnSharePermissions(std::move(shares), engine);
    co_await learning;
    // The engine may have been replaced while the shares were read over the network.
    if (m_engine.get() != engine)
        co_return;

    QStringList names;
    for (const CloudRecord &record : changes.modifications)
        names.push_back(record.recordID().recordName);
    auto reading = readLocalEditedAt(names);
    const std::optional<QHash<QString, std::optional<QDateTime>>> localEdits = co_await reading;
    // Null means the read failed, and without the local dates a newer local edit could be
    // overwritten, so no modification is written. readLocalEditedAt has already given up the saved
    // state by then. The deletions below need no dates and still go ahead.
    if (localEdits) {
        std::vector<SharedUpsertItem> items;
        for (const CloudRecord &record : changes.modifications) {
            const auto local = localEdits->constFind(record.recordID().recordName);
            // A record with no row in the library and a row that was never edited both arrive in
            // prepareItem as a null date, and so the server's version is taken for both.
            auto preparing = prepareItem(record, local != localEdits->constEnd() ? *local : std::nullopt);
            std::optional<SharedUpsertItem> item = co_await preparing;
            if (item)
                items.push_back(std::move(*item));
        }
        if (!items.empty()) {
            auto upserting = batchUpsert(std::move(items));
            co_await upserting;
        }
    }

    if (!changes.deletions.empty()) {
        // Deletions are counted as received, before deleteLocal runs and whether or not a row
        // existed: 3 deletions of which 1 names an unknown record still add 3.
        m_fetchChangeCount += int64_t(changes.deletions.size());
        m_fetchDeletedCount += int64_t(changes.deletions.size());
        for (const CloudSyncEvents::RecordDeletion &deletion : changes.deletions) {
            auto deleting = deleteLocal(deletion.recordID.recordName);
            co_await deleting;
        }
    }
    // The count is of records received, including those that were skipped: 5 modifications and 2
    // deletions are recorded as 7.
    [[maybe_unused]] auto recorded = SyncStageTelemetry::shared().record(SyncDeliveryStage::fetchedRecord,
        QStringLiteral("shared"), stageCount, SyncTrigger::launch, m_clock.now());
}

// The shared database reports shares through the records they cover: each share is read once a
// pass, and this user's place on it says whether they may edit. A changed permission changes the
// rows it covers, which counts as a change of the pass (the library reloads them).
QCoro::Task<> SharedSyncEngine::learnSharePermissions(std::vector<CloudRecordID> shares, CloudSyncEngine *engine)
{
    // Dropping the shares already read comes first, so that a call with nothing new to learn ends
    // without asking the cloud even for the user's name.
    std::erase_if(shares, [this](const CloudRecordID &share) { return m_sharesReadThisPass.contains(share.recordName); });
    if (shares.empty() || !m_container)
        co_return;
    auto asking = m_container->currentUserName();
    const CloudResult<QString> user = co_await asking;
    // Without the user's name no place on a share can be found. The shares are not yet marked as
    // read, so refreshSharePermissions can still try them at the end of the same pass.
    if (!user.ok() || m_engine.get() != engine)
        co_return;
    for (const CloudRecordID &shareID : shares) {
        auto fetching = m_container->sharedDatabase().fetchShare(shareID);
        const CloudResult<CloudShare> share = co_await fetching;
        if (m_engine.get() != engine)
            co_return;
        // Marked after the answer has come, even when that answer is an error: a share that can't
        // be read is asked for once a pass, not once an event.
        m_sharesReadThisPass.insert(shareID.recordName);
        // Editing has to be granted: an unreadable share, a user who is not among the
        // participants, a read-only place and a removed participant all end as false.
        bool canEdit = false;
        if (share.ok()) {
            for (const CloudShareParticipant &participant : share.value().participants) {
                if (participant.userName == user.value())
                    canEdit = participant.permission == CloudSharePermission::readWrite
                        && participant.acceptance != CloudParticipantAcceptance::removed;
            }
        } else {
            qCWarning(lcSharedSync).noquote()
                << QStringLiteral("sharePermission: share %1 not readable: %2")
                       .arg(shareID.recordName.left(8), share.error().description());
        }
        // A share seen for the first time is stored even when the answer is false, since unknown
        // and false are told apart here. The settings are written only on a change, and then as
        // the whole map.
        const auto known = m_sharePermissions.constFind(shareID.recordName);
        if (known == m_sharePermissions.constEnd() || *known != canEdit) {
            m_sharePermissions.insert(shareID.recordName, canEdit);
            QVariantMap stored;
            for (auto it = m_sharePermissions.constBegin(); it != m_sharePermissions.constEnd(); ++it)
                stored.insert(it.key(), it.value());
            QSettings().setValue(permissionsKey(), stored);
        }
        // Runs even when the stored permission was already the same, because the rows may lag
        // behind it, for instance after an earlier write that failed. Rows that already agree are
        // not counted.
        auto applying = applySharePermission(canEdit, shareID);
        const int64_t changed = co_await applying;
        if (changed > 0) {
            qCInfo(lcSharedSync).noquote() << QStringLiteral("sharePermission: %1 now %2 for %3 row(s)")
                                                  .arg(shareID.recordName.left(8),
                                                      canEdit ? QStringLiteral("read-write") : QStringLiteral("read-only"))
                                                  .arg(changed);
            m_fetchChangeCount += changed;
        }
    }
}

QCoro::Task<> SharedSyncEngine::refreshSharePermissions(CloudSyncEngine *engine)
{
    std::vector<CloudRecordID> shares;
    try {
        // Asks the library, not the cloud, which shares matter, so a share is read again even when
        // none of its records changed. If this read fails, the known permissions simply stay until
        // a later pass.
        auto reading = m_database->dbWriter().read([](SqlConnection &db) { return sharesOfSharedRows(db); });
        shares = co_await reading;
    } catch (...) {
        qCWarning(lcSharedSync).noquote()
            << QStringLiteral("sharePermission: shares not readable: %1").arg(describeError(std::current_exception()));
        co_return;
    }
    if (m_engine.get() != engine)
        co_return;
    auto learning = learnSharePermissions(std::move(shares), engine);
    co_await learning;
}

// The map has an entry for each name that has a row, with a null date when the row was never
// edited; a name without a row is absent. A null result stands for a failed read only.
QCoro::Task<std::optional<QHash<QString, std::optional<QDateTime>>>> SharedSyncEngine::readLocalEditedAt(
    QStringList names)
{
    using EditMap = QHash<QString, std::optional<QDateTime>>;
    // An event with deletions alone gets an empty map, not null, so it doesn't pass for a failed
    // read.
    if (names.isEmpty())
        co_return EditMap {};
    try {
        auto reading = m_database->dbWriter().read([names](SqlConnection &db) {
            EditMap edits;
            for (const QString &name : names) {
                SqlStatement statement
                    = db.query(QStringLiteral("SELECT editedAt FROM screenshot WHERE id = ?"), name);
                if (statement.step()) {
                    edits.insert(name, ScreenshotRow::dateFromValue(statement.value(0)));
                }
            }
            return edits;
        });
        EditMap edits = co_await reading;
        co_return edits;
    } catch (...) {
        qCWarning(lcSharedSync).noquote()
            << QStringLiteral("localEditedAt read failed: %1").arg(describeError(std::current_exception()));
    }
    // The records of this event are about to be skipped, so the saved state must not move past
    // them.
    invalidateState();
    co_return std::nullopt;
}

// Turns one record into an item for batchUpsert, or null when the record is skipped. It writes
// only staging files; the final paths are merely named, and batchUpsert moves or discards what was
// staged.
QCoro::Task<std::optional<SharedUpsertItem>> SharedSyncEngine::prepareItem(
    CloudRecord record, std::optional<QDateTime> localEditedAt)
{
    const QString name = record.recordID().recordName;
    // Names and types decide file paths below: anything but a screenshot named by its id in its
    // one stored form is never written anywhere.
    if (record.recordType() != CloudConfig::recordType() || !isCanonicalRecordName(name)) {
        qCWarning(lcSharedSync).noquote()
            << QStringLiteral("prepareItem: skipped record %1 of type %2: not a screenshot named by its id")
                   .arg(name.left(64), record.recordType().left(64));
        co_return std::nullopt;
    }
    // Unlike the records refused above, one that lacks its basic values gives up the saved state,
    // so that it is fetched again at a later start.
    const std::optional<SyncEngine::RecordScalars> scalars = SyncEngine::RecordScalars::make(record);
    if (!scalars) {
        qCWarning(lcSharedSync).noquote()
            << QStringLiteral("prepareItem: missing scalars for %1 — skipping").arg(name);
        invalidateState();
        co_return std::nullopt;
    }
    const std::optional<QDateTime> serverEditedAt = recordDate(record, QStringLiteral("editedAt"));
    // Ties go to the server. Local 10:05 against server 10:00 is newer, 10:00 against 10:00 is
    // not, and a local date against a record without one is newer. Without a local date the result
    // is false.
    const bool localIsNewer = localEditedAt && (!serverEditedAt || *localEditedAt > *serverEditedAt);

    SharedUpsertItem item;
    // The row as the record gives it; its files are named below.
    Screenshot shot = SyncEngine::screenshotFromRecord(
        record, *scalars, std::nullopt, std::nullopt, std::nullopt, record.encodeSystemFields(), true);
    std::optional<QString> thumbnailPath;
    std::optional<QString> originalPath;
    std::optional<QString> hiThumbPath;
    // Copies one asset to the staging path that belongs to its final path and notes the pair in
    // the item. A missing asset and a failed copy both give null, which leaves that path unset but
    // doesn't stop the item.
    const auto stage = [&item](const QString &key, const CloudRecord &from,
                           const QString &finalPath) -> std::optional<QString> {
        const std::optional<CloudAsset> asset = from.valueAs<CloudAsset>(key);
        if (!asset || asset->filePath.isEmpty())
            return std::nullopt;
        const std::optional<QString> staged
            = SyncEngine::copyAsset(asset->filePath, stagingPathFor(finalPath));
        if (!staged)
            return std::nullopt;
        item.stagedFiles.push_back({ *staged, finalPath });
        return staged;
    };
    // When the local edit is newer, none of the server's pictures is staged and all three paths
    // stay null; the item still carries the record's values and system fields to the merge.
    if (!localIsNewer) {
        // A record named N gives N.jpg and N-hi.jpg among the thumbnails and N.png among the
        // originals. The two thumbnails share a directory, hence the suffix.
        const QString thumbs = AppFileLocations::thumbsDirectory() + QLatin1Char('/');
        const QString finalThumb = thumbs + name + QStringLiteral(".jpg");
        const QString finalOriginal
            = AppFileLocations::originalsDirectory() + QLatin1Char('/') + name + QStringLiteral(".png");
        const QString finalHi = thumbs + name + QStringLiteral("-hi.jpg");
        if (stage(QStringLiteral("thumbnail"), record, finalThumb))
            thumbnailPath = finalThumb;
        if (const std::optional<QString> stagedOriginal
            = stage(QStringLiteral("original"), record, finalOriginal)) {
            originalPath = finalOriginal;
            // The large thumbnail is drawn from the staged original, because nothing has been
            // moved to the final path yet.
            const QString stagingHi = stagingPathFor(finalHi);
            // A share's pictures are sealed; strokes it still carries are burnt in as everywhere.
            auto rendering = SyncEngine::renderHiThumb(
                *stagedOriginal, stagingHi, shot.annotations, shot.annotationsUnreadable);
            // The pair is noted only after a successful render, so the item never lists a file
            // that was not made. A failed render keeps the original and just leaves this path
            // null.
            if (co_await rendering) {
                item.stagedFiles.push_back({ stagingHi, finalHi });
                hiThumbPath = finalHi;
            }
        }
    }

    shot.thumbnailPath = thumbnailPath;
    shot.originalPath = originalPath;
    shot.hiThumbPath = hiThumbPath;
    shot.isShared = true;
    if (const std::optional<CloudRecordID> &share = record.shareReference()) {
        shot.shareRecordName = share->recordName;
        // handleFetchedRecordZoneChanges learns the permissions before it prepares items, so the
        // map is current here. A share that isn't in it makes the row read-only.
        shot.sharedCanEdit = m_sharePermissions.value(share->recordName, false);
    }
    item.screenshot = std::move(shot);
    item.sha256 = scalars->sha256;
    co_return item;
}

} // namespace tessaly
