/*
 * Puts one screenshot's cloud record behind a share and takes such a share down again. Sharing
 * runs in a fixed order: render a seal if the row has annotations, write the sealed images to a
 * temporary folder, save the root record with private fields cleared, create or reuse the share,
 * mark the row, then let the caller commit the seal. Cloud steps return errors as CloudResult
 * values until createShare or stopSharing turns them into exceptions, while a ShareError is thrown
 * at once from whatever depth. The temporary folder is removed on success and failure alike.
 */
#include "Sharing/ShareManager.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/Clock.h"
#include "Core/ErrorDescription.h"
#include "Core/PrivateTempFolder.h"
#include "Core/ThreadHop.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudService.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <stdexcept>
#include <variant>

namespace tessaly {

namespace {

// What a share's record never carries: the index payload is the owner's alone.
const QStringList &indexPayloadKeys()
{
    // Cleared on each share attempt, sealed or not. A new owner-only field of the record has to be
    // added here, or it goes out with the share.
    static const QStringList keys { QStringLiteral("indexPayload"), QStringLiteral("indexPayloadAsset"),
        QStringLiteral("indexContentKey"), QStringLiteral("indexComputedAt"),
        QStringLiteral("indexPayloadVersion"), QStringLiteral("indexQuality") };
    return keys;
}

// What a sealed record drops besides: the strokes the seal burnt in, and texts made from the
// unsealed pixels that could tell what a redaction covers.
const QStringList &unsealedKeys()
{
    // Cleared only when sealed images replace the originals. Without a seal nothing was burnt in,
    // so the record keeps its summary and name.
    static const QStringList keys { QStringLiteral("annotationsJSON"), QStringLiteral("aiSummary"),
        QStringLiteral("aiSummaryRevision"), QStringLiteral("generatedName"),
        QStringLiteral("generatedNameRevision") };
    return keys;
}

[[noreturn]] void fail(ShareManager::ShareError::Kind kind)
{
    throw ShareManager::ShareError(kind);
}

struct SealFolderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Off the calling thread: the sealed images in a new private folder, or the reason they are not.
std::variant<QStringList, QString> writeSealFiles(const ScreenshotSealing::RenderedSeal &seal)
{
    // The alternative held tells the outcome: a QStringList for success, a QString for failure,
    // even if the message is empty. A seal without a primary image gives an empty list, which
    // writeTempSealAssets rules out beforehand.
    const std::optional<QByteArray> primary = seal.primaryRenderedPNG();
    if (!primary)
        return QStringList {};
    // A new UUID per call keeps two requests for the same screenshot apart: one removing its
    // folder leaves the other's images in place.
    const QString name = QLatin1String(ShareManager::sealFolderPrefix) + uuidText(QUuid::createUuid());
    const Result<QString> folder = PrivateTempFolder::makeSubfolder(name);
    if (!folder)
        return folder.error().message;
    const auto writeOne = [&](const QString &file, const QByteArray &bytes) -> std::optional<QString> {
        auto created = PrivateTempFolder::createExclusiveFile(*folder, file);
        if (!created)
            return created.error().message;
        QFile &out = *created.value();
        // QFile buffers its writes, so a full disk may show only at the flush. Both results are
        // checked before the file counts as written.
        if (out.write(bytes) != bytes.size() || !out.flush())
            return out.errorString();
        out.close();
        return std::nullopt;
    };
    std::optional<QString> failure = writeOne(QStringLiteral("original.png"), *primary);
    if (!failure)
        failure = writeOne(QStringLiteral("thumbnail.png"), seal.thumbnailPNG);
    if (failure) {
        QDir(*folder).removeRecursively();
        return *failure;
    }
    // The order is a contract with writeTempSealAssets, which reads index 0 as the original, 1 as
    // the thumbnail and 2 as the folder to delete.
    return QStringList { *folder + QStringLiteral("/original.png"),
        *folder + QStringLiteral("/thumbnail.png"), *folder };
}

} // namespace

ShareManager::ShareManager(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
    // fetchRecord dereferences the clock without a check, so a null one is replaced here.
    if (!m_deps.clock)
        m_deps.clock = &Clock::system();
}

const QLoggingCategory &ShareManager::logger()
{
    static const QLoggingCategory category("halvrn7.tessaly.sharing");
    return category;
}

bool ShareManager::isCloudError(const CloudError &error, CloudErrorCode code)
{
    if (error.is(code))
        return true;
    // Looks one level down, not recursively: a partialFailure with an item that holds
    // serverRecordChanged matches that code, while any other error is judged by its own code
    // alone.
    if (!error.is(CloudErrorCode::partialFailure))
        return false;
    return std::any_of(error.partialErrors.begin(), error.partialErrors.end(),
        [code](const CloudItemError &item) { return item.error.is(code); });
}

// The record name is the row's id in uuidText form. storeSystemFields uses it directly as the id
// in SQL and fetchRecord parses it back to a QUuid, so the forms must stay the same.
CloudRecordID ShareManager::recordIDOf(const QUuid &id) const
{
    return CloudRecordID { uuidText(id), CloudConfig::screenshotsZoneID() };
}

void ShareManager::rowCommitted() const
{
    if (m_deps.onRowCommitted)
        m_deps.onRowCommitted();
}

// ---- sharing ---------------------------------------------------------------------------------

QCoro::Task<CloudShare> ShareManager::share(QUuid id, CommitSeal commitSeal)
{
    // Checked before anything is rendered or written, because the cloud steps further down
    // dereference the container unchecked.
    if (!m_deps.container)
        fail(ShareError::Kind::notConfigured);
    QCoro::Task<std::optional<ScreenshotSealing::RenderedSeal>> rendering = renderSeal(id);
    const std::optional<ScreenshotSealing::RenderedSeal> seal = co_await rendering;
    std::optional<TempSealAssets> assets;
    if (seal) {
        QCoro::Task<TempSealAssets> writing = writeTempSealAssets(*seal);
        assets = co_await writing;
    }
    const CloudRecordID recordID = recordIDOf(id);

    CloudShare created;
    // The files have to outlive this call: the record names them only by path, and a second
    // attempt uses them again.
    try {
        QCoro::Task<CloudShare> creating = createShare(recordID, assets);
        created = co_await creating;
    } catch (...) {
        removeTempSealAssets(assets);
        throw;
    }

    // C++ forbids co_await inside a catch handler and the withdrawal has to be awaited, so the
    // exception is kept and dealt with after the block.
    std::exception_ptr markFailure;
    try {
        QCoro::Task<> marking = markSharedOut(id);
        co_await marking;
    } catch (...) {
        markFailure = std::current_exception();
    }
    if (markFailure) {
        // A share on the server whose row does not say so would take the row's later uploads,
        // unsealed images included: the share goes before the failure is reported.
        removeTempSealAssets(assets);
        // withdrawShare logs the cloud's errors instead of throwing them, so the caller still gets
        // the reason the mark failed.
        QCoro::Task<> withdrawing = withdrawShare(recordID);
        co_await withdrawing;
        std::rethrow_exception(markFailure);
    }

    if (!seal) {
        rowCommitted();
        co_return created;
    }
    // The seal goes into the library last, so a share that could not be made leaves the library's
    // copy unsealed. An exception from the callback counts as false, and both end as
    // compositeUnavailable.
    bool committed = false;
    try {
        QCoro::Task<bool> committing = commitSeal(*seal);
        committed = co_await committing;
    } catch (...) {
        committed = false;
    }
    removeTempSealAssets(assets);
    if (!committed)
        fail(ShareError::Kind::compositeUnavailable);
    rowCommitted();
    co_return created;
}

QCoro::Task<std::optional<ScreenshotSealing::RenderedSeal>> ShareManager::renderSeal(QUuid id)
{
    // Gives nullopt when there is nothing to seal, a seal, or an exception. A failed render must
    // not come back as nullopt, because share() takes that as leave to send the images as they
    // are.
    QCoro::Task<std::optional<Screenshot>> reading = m_deps.database->screenshot(id, std::nullopt);
    const std::optional<Screenshot> row = co_await reading;
    if (!row)
        fail(ShareError::Kind::screenshotMissing);
    // Strokes that cannot be read may hide redactions: such a screenshot is never sent unsealed.
    if (row->annotationsUnreadable)
        fail(ShareError::Kind::compositeUnavailable);
    if (!row->annotations || row->annotations->empty())
        co_return std::nullopt;
    const Screenshot fresh = *row;
    QCoro::Task<std::optional<ScreenshotSealing::RenderOutcome>> rendering
        = hopAndReturn<ScreenshotSealing::RenderOutcome>(
            hopToPool(), [fresh] { return ScreenshotSealing::renderSeal(fresh, *fresh.annotations); });
    const std::optional<ScreenshotSealing::RenderOutcome> outcome = co_await rendering;
    if (outcome && outcome->kind == ScreenshotSealing::RenderOutcome::Kind::noop)
        co_return std::nullopt;
    if (!outcome || outcome->kind != ScreenshotSealing::RenderOutcome::Kind::rendered || !outcome->seal)
        fail(ShareError::Kind::compositeUnavailable);
    co_return *outcome->seal;
}

QCoro::Task<ShareManager::TempSealAssets> ShareManager::writeTempSealAssets(
    ScreenshotSealing::RenderedSeal seal)
{
    if (!seal.primaryRenderedPNG())
        fail(ShareError::Kind::compositeUnavailable);
    using Written = std::variant<QStringList, QString>;
    QCoro::Task<std::optional<Written>> writing
        = hopAndReturn<Written>(hopToPool(), [seal] { return writeSealFiles(seal); });
    const std::optional<Written> written = co_await writing;
    if (!written)
        throw SealFolderError("share: the sealed images were not written");
    if (const QString *failure = std::get_if<QString>(&*written))
        throw SealFolderError(("share: the sealed images were not written: " + *failure).toStdString());
    const QStringList &paths = std::get<QStringList>(*written);
    co_return TempSealAssets { paths.at(0), paths.at(1), paths.at(2) };
}

void ShareManager::removeTempSealAssets(const std::optional<TempSealAssets> &assets)
{
    if (assets)
        QDir(assets->directory).removeRecursively();
}

void ShareManager::prepareRootRecord(CloudRecord &root, const std::optional<TempSealAssets> &assets)
{
    // The keys are set to nil rather than ignored: the save sends changed keys only, so an
    // untouched key would keep its value on the server.
    for (const QString &key : indexPayloadKeys())
        root.setNil(key);
    if (!assets)
        return;
    root.setValue(QStringLiteral("original"), CloudAsset { assets->original, {}, -1 });
    root.setValue(QStringLiteral("thumbnail"), CloudAsset { assets->thumbnail, {}, -1 });
    for (const QString &key : unsealedKeys())
        root.setNil(key);
}

QCoro::Task<CloudShare> ShareManager::createShare(
    CloudRecordID recordID, std::optional<TempSealAssets> assets)
{
    QCoro::Task<CloudResult<CloudShare>> first = attemptShare(recordID, assets);
    CloudResult<CloudShare> result = co_await first;
    if (result.ok())
        co_return result.value();
    // Someone shared it or changed it meanwhile (another of the user's machines): one fresh try
    // finds that share or builds on the newer record.
    if (isCloudError(result.error(), CloudErrorCode::alreadyShared)
        || isCloudError(result.error(), CloudErrorCode::serverRecordChanged)) {
        QCoro::Task<CloudResult<CloudShare>> second = attemptShare(recordID, assets);
        result = co_await second;
        if (result.ok())
            co_return result.value();
    }
    // Reports the last attempt's error: after alreadyShared and then a network failure, the caller
    // sees the network failure. Other codes get no second attempt.
    throw CloudFailure(result.error());
}

QCoro::Task<CloudResult<CloudShare>> ShareManager::attemptShare(
    CloudRecordID recordID, std::optional<TempSealAssets> assets)
{
    CloudDatabase &database = m_deps.container->privateDatabase();
    QCoro::Task<CloudResult<CloudRecord>> fetching = fetchRecord(recordID);
    CloudResult<CloudRecord> fetched = co_await fetching;
    if (!fetched)
        co_return fetched.error();
    CloudRecord root = std::move(fetched).value();
    // A screenshot that already has a share goes through the save below as well, so strokes added
    // since are sealed before the existing share is returned.
    const std::optional<CloudRecordID> existing = root.shareReference();

    // The root is saved sealed before anyone can reach it through a share.
    prepareRootRecord(root, assets);
    QCoro::Task<CloudResult<void>> saving = saveRoot(root);
    const CloudResult<void> saved = co_await saving;
    if (!saved)
        co_return saved.error();

    if (existing) {
        QCoro::Task<CloudResult<CloudShare>> reading = database.fetchShare(*existing);
        co_return co_await reading;
    }
    QCoro::Task<CloudResult<CloudShare>> creating
        = database.createShare(recordID, QString::fromLatin1(shareTitle), CloudSharePermission::none);
    CloudResult<CloudShare> created = co_await creating;
    if (!created)
        co_return created;
    // The share changed the root's system fields (its share and change tag): keep those.
    QCoro::Task<CloudResult<CloudRecord>> refetching = database.fetchRecord(recordID);
    const CloudResult<CloudRecord> current = co_await refetching;
    // The share exists by now, so a failed refetch is passed over and the new share is still
    // returned.
    if (current) {
        QCoro::Task<> storing = storeSystemFields(current.value());
        co_await storing;
    }
    co_return created;
}

QCoro::Task<CloudResult<void>> ShareManager::saveRoot(CloudRecord root)
{
    CloudModifyRequest request;
    request.recordsToSave.push_back(root);
    request.savePolicy = CloudSavePolicy::changedKeys;
    request.atomic = true;
    request.operationGroup = QStringLiteral("sharing.share");
    QCoro::Task<CloudResult<CloudModifyResults>> modifying
        = m_deps.container->privateDatabase().modifyRecords(std::move(request));
    const CloudResult<CloudModifyResults> results = co_await modifying;
    if (!results)
        co_return results.error();
    // A request that succeeded as a whole can still carry a failure for one record, so this root's
    // own entry is judged. A missing entry becomes internalError, as no share may be built on an
    // unconfirmed save.
    const auto found = std::find_if(results->saveResults.begin(), results->saveResults.end(),
        [&](const auto &entry) { return entry.first == root.recordID(); });
    if (found == results->saveResults.end())
        co_return CloudError::make(CloudErrorCode::internalError);
    if (!found->second)
        co_return found->second.error();
    QCoro::Task<> storing = storeSystemFields(found->second.value());
    co_await storing;
    co_return CloudResult<void>();
}

// Serves attemptShare and stopSharing, so stopping can wait for an upload too. A record that never
// arrives is thrown as recordNotInCloud, not returned, and so bypasses createShare's second
// attempt.
QCoro::Task<CloudResult<CloudRecord>> ShareManager::fetchRecord(CloudRecordID recordID)
{
    CloudDatabase &database = m_deps.container->privateDatabase();
    QCoro::Task<CloudResult<CloudRecord>> fetching = database.fetchRecord(recordID);
    CloudResult<CloudRecord> fetched = co_await fetching;
    if (fetched.ok() || !fetched.error().is(CloudErrorCode::unknownItem))
        co_return fetched;
    const std::optional<QUuid> id = parseUuid(recordID.recordName);
    if (!m_deps.enqueuePriority || !id)
        fail(ShareError::Kind::recordNotInCloud);
    // Not uploaded yet: asked for first, then looked for until it arrives or the wait is over.
    m_deps.enqueuePriority(*id);
    Clock &clock = *m_deps.clock;
    const std::chrono::milliseconds deadline = clock.elapsed() + uploadWait;
    // With 30000 ms to wait and 400 ms between looks, instant answers give at most 75 looks, the
    // last round entered at 29600. A look begun before the deadline is finished, so the wait may
    // run over. An error in here, whatever its code, just leads to the next look.
    while (clock.elapsed() < deadline) {
        QCoro::Task<> sleeping = clock.sleep(uploadPoll);
        co_await sleeping;
        QCoro::Task<CloudResult<CloudRecord>> again = database.fetchRecord(recordID);
        CloudResult<CloudRecord> found = co_await again;
        if (found)
            co_return found;
    }
    fail(ShareError::Kind::recordNotInCloud);
}

QCoro::Task<> ShareManager::storeSystemFields(CloudRecord saved)
{
    const QString name = saved.recordID().recordName;
    const QByteArray archive = saved.encodeSystemFields();
    try {
        QCoro::Task<int> writing = m_deps.database->dbWriter().write([name, archive](SqlConnection &db) {
            return db.execute(
                QStringLiteral("UPDATE screenshot SET ckSystemFields = ? WHERE id = ?"), archive, name);
        });
        co_await writing;
    } catch (...) {
        // The next save fetches the record again; a lost archive costs a round trip, no data.
        qCWarning(logger()).noquote()
            << QStringLiteral("share %1: the record's system fields were not stored: %2")
                   .arg(name.left(8), describeError(std::current_exception()));
    }
    rowCommitted();
}

// Lets a database error through, unlike storeSystemFields, because share() must then take the
// share down. Calling rowCommitted is left to share(), once the seal is settled.
QCoro::Task<> ShareManager::markSharedOut(QUuid id)
{
    const QString name = uuidText(id);
    QCoro::Task<int> writing = m_deps.database->dbWriter().write([name](SqlConnection &db) {
        return db.execute(QStringLiteral("UPDATE screenshot SET sharedOut = 1 WHERE id = ?"), name);
    });
    co_await writing;
}

// Reads the root again to learn its share reference, as the caller holds only the record's ID. It
// asks the database directly, not through fetchRecord, so a missing record is not waited for.
QCoro::Task<> ShareManager::withdrawShare(CloudRecordID recordID)
{
    CloudDatabase &database = m_deps.container->privateDatabase();
    QCoro::Task<CloudResult<CloudRecord>> fetching = database.fetchRecord(recordID);
    const CloudResult<CloudRecord> root = co_await fetching;
    if (root && root->shareReference()) {
        QCoro::Task<CloudResult<void>> deleting = database.deleteShare(*root->shareReference());
        const CloudResult<void> deleted = co_await deleting;
        if (deleted)
            co_return;
        qCCritical(logger()).noquote()
            << QStringLiteral("share %1: the share could not be withdrawn: %2")
                   .arg(recordID.recordName.left(8), deleted.error().description());
        co_return;
    }
    if (!root)
        qCCritical(logger()).noquote() << QStringLiteral("share %1: the share could not be withdrawn: %2")
                                              .arg(recordID.recordName.left(8), root.error().description());
}

// ---- stopping --------------------------------------------------------------------------------

QCoro::Task<> ShareManager::stopSharing(QUuid id)
{
    if (!m_deps.container)
        fail(ShareError::Kind::notConfigured);
    QCoro::Task<CloudResult<CloudRecord>> fetching = fetchRecord(recordIDOf(id));
    const CloudResult<CloudRecord> root = co_await fetching;
    if (!root)
        throw CloudFailure(root.error());
    // Server first, row second: if the delete fails, the exception leaves the row marked as
    // shared, which it still is. A root without a share goes straight to the clearing, so a call
    // repeated after a failed row update completes the job.
    if (const std::optional<CloudRecordID> &share = root->shareReference()) {
        QCoro::Task<CloudResult<void>> deleting = m_deps.container->privateDatabase().deleteShare(*share);
        const CloudResult<void> deleted = co_await deleting;
        if (!deleted)
            throw CloudFailure(deleted.error());
    }
    QCoro::Task<> clearing = clearShareState(id);
    co_await clearing;
}

// One statement resets the share columns together, so no reader sees them half cleared. An
// exception from the write skips rowCommitted.
QCoro::Task<> ShareManager::clearShareState(QUuid id)
{
    const QString name = uuidText(id);
    QCoro::Task<int> writing = m_deps.database->dbWriter().write([name](SqlConnection &db) {
        return db.execute(
            QStringLiteral("UPDATE screenshot SET sharedOut = 0, isShared = 0, shareRecordName = NULL, "
                           "sharedCanEdit = 0 WHERE id = ?"),
            name);
    });
    co_await writing;
    rowCommitted();
}

} // namespace tessaly
