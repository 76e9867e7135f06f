// Ingest with SHA-256 de-duplication, and the file writing it runs off the store's thread.

#include "Core/AtomicFile.h"
#include "Core/PathComponent.h"
#include "Core/Sha256.h"
#include "Drawing/DisplayPicture.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/Sql/SqlError.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/IngestStatements.h"
#include "tessaly/FileStore/IngestStore.h"
#include "tessaly/FileStore/ThumbnailCache.h"

#include "Core/Uuid.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlStatement.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QPointer>

namespace tessaly {

namespace {

const QLoggingCategory &lc()
{
    return FileStore::logger();
}

QString describe(const std::exception &error)
{
    if (const auto *sql = dynamic_cast<const SqlError *>(&error))
        return sql->message();
    return QString::fromUtf8(error.what());
}

constexpr int uniqueConstraintFailed = 2067; // SQLITE_CONSTRAINT_UNIQUE

} // namespace

std::optional<QByteArray> FileStore::fetchDigest(const QUuid &id, SqlConnection &db)
{
    return db.fetchOne<QByteArray>(
        QStringLiteral("SELECT \"sha256\" FROM \"screenshot\" WHERE \"id\" = ?"), uuidText(id));
}

struct FileStore::IngestPlan {
    IngestedScreenshot input;
    Screenshot::Source source = Screenshot::Source::unknown;
    QUuid newId;
    QString baseName;
    QByteArray digest;
    std::optional<Screenshot> knownRow; // set for an update in place
    QString originalPath;
    QString thumbnailPath;
    QString hiThumbPath;
    // Set once a new row has taken the original the source wrote itself.
    std::shared_ptr<bool> originalTaken;
};

// The original is often the only copy of a capture, so it is flushed to disk before its row is
// written (after its rename: the file shows in the folder without waiting for the disk); the
// thumbnails can always be made again.
bool FileStore::writeOriginal(const QByteArray &data, const QString &originalPath)
{
    const Result<void> written = AtomicFile::writeThenFlush(originalPath, data);
    if (!written) {
        qCCritical(lc).noquote() << QStringLiteral("Failed to write original %1: %2")
                                        .arg(AppFileLocations::fileName(originalPath),
                                            written.error().message);
        return false;
    }
    ThumbnailCache::fileReplaced(originalPath);
    return true;
}

std::optional<FileStore::ReservedOriginal> FileStore::reserveOriginal(const QDateTime &createdAt) const
{
    const QUuid id = QUuid::createUuid();
    if (!foldersAreOurs())
        return std::nullopt;
    const QString baseName = baseFileName(createdAt, id);
    return ReservedOriginal { id, m_originalsURL + QLatin1Char('/') + baseName + QStringLiteral(".png") };
}

FileStore::FileWrites FileStore::writeOriginalAndThumbnails(const QByteArray &data,
    const QString &originalPath, const QString &thumbnailPath, const QString &hiThumbPath, bool inPlace,
    const QImage &decoded, const std::optional<std::vector<Stroke>> &strokes, bool annotationsUnreadable)
{
    if (!writeOriginal(data, originalPath))
        return {};
    const std::optional<ImageSource> source
        = decoded.isNull() ? ImageSource::fromData(data) : ImageSource::fromDecoded(data, decoded);
    FileWrites result;
    if (inPlace && source && DisplayPicture::burnsIn(strokes, annotationsUnreadable)) {
        // The known row keeps its annotations over the new content: its pictures show them as
        // every picture of a redacted screenshot does, or are not made at all.
        const std::optional<RenderedPictures> pictures
            = renderDisplayPictures(data, strokes, annotationsUnreadable, decoded);
        result.thumbnailWritten = pictures && writeThumbnailFile(pictures->thumbnail, thumbnailPath);
        result.hiThumbWritten = pictures && writeThumbnailFile(pictures->hiThumb, hiThumbPath);
        return result;
    }
    if (inPlace) {
        result.thumbnailWritten = writeThumbnail(source, thumbnailPath);
        result.hiThumbWritten = writeHiThumb(source, hiThumbPath);
        return result;
    }
    ThumbnailWrites thumbnails = writeThumbnailDerivingHiThumb(source, thumbnailPath, hiThumbPath);
    result.thumbnailWritten = thumbnails.thumbnailWritten;
    if (thumbnails.hiThumbWritten)
        result.hiThumbWritten = true;
    result.hiThumbData = std::move(thumbnails.hiThumbData);
    return result;
}

QString FileStore::fileInFolder(
    const QString &folder, const std::optional<QString> &storedPath, const QString &fallbackName) const
{
    // A known row's names may come from another device: only a plain name is used, and always
    // inside our own folder.
    if (storedPath) {
        const QString name = AppFileLocations::fileName(*storedPath);
        if (isSinglePathComponent(name))
            return folder + QLatin1Char('/') + name;
    }
    return folder + QLatin1Char('/') + fallbackName;
}

namespace {

// The live row with the id, read again once the in-place turn is held.
std::optional<Screenshot> fetchLiveRow(const QUuid &id, SqlConnection &db)
{
    SqlStatement statement
        = db.query(QStringLiteral("SELECT %1 FROM \"screenshot\" WHERE \"id\" = ? AND \"trashedAt\" IS NULL")
                       .arg(ScreenshotRow::selectList()),
            uuidText(id));
    if (!statement.step())
        return std::nullopt;
    return ScreenshotRow::decode(statement);
}

} // namespace

QCoro::Task<FileStore::IngestOutcome> FileStore::ingest(
    IngestedScreenshot input, Screenshot::Source source, IngestStore &store)
{
    // The store may go while this waits; it is called only while it lives, and its database is
    // kept alive by its handle.
    const std::shared_ptr<void> inFlight = markWorkInFlight();
    const std::optional<OriginalInFlight> early = input.originalInFlight;
    const auto originalTaken = std::make_shared<bool>(false);
    QCoro::Task<IngestOutcome> ingesting = ingestPlanned(std::move(input), source, store, originalTaken);
    const IngestOutcome outcome = co_await std::move(ingesting);
    if (early && !*originalTaken) {
        // The source wrote the original before the look-ups: bytes already in the library, an
        // update in place or a refusal leave no row that names it, so it goes.
        QFuture<bool> written = early->written;
        if (co_await written)
            QFile::remove(early->path);
    }
    co_return outcome;
}

QCoro::Task<FileStore::IngestOutcome> FileStore::ingestPlanned(IngestedScreenshot input,
    Screenshot::Source source, IngestStore &store, std::shared_ptr<bool> originalTaken)
{
    const QPointer<QObject> alive(store.lifetimeObject());
    const std::shared_ptr<AppDatabase> database = store.sharedDatabase();
    IngestPlan plan;
    plan.newId = input.originalInFlight ? input.originalInFlight->id : QUuid::createUuid();
    plan.originalTaken = std::move(originalTaken);
    plan.baseName = baseFileName(input.createdAt, plan.newId);
    plan.source = source;
    if (!foldersUsable(plan.baseName))
        co_return IngestOutcome::failed;
    if (input.sha256.isEmpty()) {
        const QByteArray bytes = input.imageData;
        QFuture<QByteArray> hashing
            = runDetached(TaskPriority::utility, [bytes] { return Sha256::hash(bytes); });
        plan.digest = co_await hashing;
    } else {
        plan.digest = input.sha256;
    }
    plan.input = std::move(input);
    if (plan.input.localIdIsNew) {
        // No row names the new local id, and the insert refuses a digest the library holds:
        // a look-up first would only hold the row back by a round trip to the database.
        if (!alive)
            co_return IngestOutcome::failed;
        nameNewRowFiles(plan);
        auto newRow = ingestNewRow(std::move(plan), store);
        co_return co_await newRow;
    }
    SqlDatabasePool &db = database->dbWriter();

    // Both lookups in one read: each trip to a reader and back costs a turn of this thread,
    // which a capture's panel reveal keeps busy.
    struct Lookups {
        std::optional<Screenshot> existing;
        std::optional<Screenshot> live;
        std::optional<QString> liveFailure;
    };
    Lookups found;
    try {
        auto read = db.read([digest = plan.digest, localId = plan.input.localId](SqlConnection &c) {
            Lookups lookups;
            lookups.existing = fetchScreenshot(digest, c);
            if (lookups.existing)
                return lookups;
            try {
                lookups.live = fetchLiveScreenshot(localId, c);
            } catch (const std::exception &error) {
                lookups.liveFailure = describe(error);
            }
            return lookups;
        });
        found = co_await read;
    } catch (const std::exception &error) {
        qCCritical(lc).noquote() << QStringLiteral(
            "SHA-256 dedup read failed for %1: %2 — skipping ingest to avoid duplicate")
                                        .arg(plan.baseName, describe(error));
        co_return IngestOutcome::failed;
    }
    if (found.existing) {
        auto restoring = restoreIfTrashed(found.existing, store);
        co_await restoring;
        co_return IngestOutcome::duplicate;
    }

    const std::optional<Screenshot> &live = found.live;
    if (found.liveFailure)
        qCCritical(lc).noquote() << QStringLiteral(
            "sourceLocalId lookup failed for %1: %2 — proceeding with insert")
                                        .arg(plan.baseName, *found.liveFailure);
    if (plan.input.isOwnPhotosAdjustmentReingest && live && live->originalPath)
        co_return IngestOutcome::duplicate;
    if (!alive)
        co_return IngestOutcome::failed;

    if (live && live->sha256 != plan.digest) {
        plan.knownRow = live;
        auto inPlace = ingestInPlace(std::move(plan), store);
        co_return co_await inPlace;
    }
    nameNewRowFiles(plan);
    auto newRow = ingestNewRow(std::move(plan), store);
    co_return co_await newRow;
}

void FileStore::nameNewRowFiles(IngestPlan &plan) const
{
    plan.originalPath = m_originalsURL + QLatin1Char('/') + plan.baseName + QStringLiteral(".png");
    plan.thumbnailPath = m_thumbsURL + QLatin1Char('/') + plan.baseName + QStringLiteral(".jpg");
    plan.hiThumbPath = m_thumbsURL + QLatin1Char('/') + plan.baseName + QStringLiteral("-hi.jpg");
}

QCoro::Task<> FileStore::restoreIfTrashed(std::optional<Screenshot> existing, IngestStore &store)
{
    const QPointer<QObject> alive(store.lifetimeObject());
    if (!existing || !existing->trashedAt || !alive)
        co_return;
    try {
        auto restore = store.restoreFromTrash(existing->id());
        co_await restore;
    } catch (...) {
        // The restore logs its own failure; the content is in the library either way.
    }
}

QCoro::Task<FileStore::IngestOutcome> FileStore::ingestInPlace(IngestPlan plan, IngestStore &store)
{
    const QPointer<QObject> alive(store.lifetimeObject());
    const std::shared_ptr<AppDatabase> database = store.sharedDatabase();
    // The caller's order first: a turn held while waiting for it could hold back the caller's
    // earlier file, which may need the same turn.
    if (plan.input.commitTurn) {
        auto ordering = plan.input.commitTurn();
        co_await ordering;
    }
    // In-place updates of one screenshot take turns from here to their last rename, so the
    // files on disk always end as the content of the row's last commit. The row is read again
    // under the turn: an update that went first may have changed it.
    auto entering = m_inPlaceTurns.enter(plan.knownRow->id());
    const KeyedTurns::Turn turn = co_await entering;
    std::optional<Screenshot> known;
    try {
        auto read = database->dbWriter().read(
            [id = plan.knownRow->id()](SqlConnection &c) { return fetchLiveRow(id, c); });
        known = co_await read;
    } catch (const std::exception &error) {
        qCCritical(lc).noquote() << QStringLiteral("update-in-place after ingest failed for %1: %2")
                                        .arg(plan.baseName, describe(error));
        co_return IngestOutcome::failed;
    }
    if (!alive)
        co_return IngestOutcome::failed;
    if (known && known->sha256 == plan.digest)
        co_return IngestOutcome::duplicate; // an update that went first stored these very bytes
    if (!known) {
        // The row went to the Trash or away meanwhile: the bytes become a new screenshot.
        plan.knownRow.reset();
        nameNewRowFiles(plan);
        auto newRow = ingestNewRow(std::move(plan), store);
        co_return co_await newRow;
    }
    plan.knownRow = known;
    plan.originalPath
        = fileInFolder(m_originalsURL, known->originalPath, plan.baseName + QStringLiteral(".png"));
    plan.thumbnailPath
        = fileInFolder(m_thumbsURL, known->thumbnailPath, plan.baseName + QStringLiteral(".jpg"));
    plan.hiThumbPath
        = fileInFolder(m_thumbsURL, known->hiThumbPath, plan.baseName + QStringLiteral("-hi.jpg"));

    // The known row's files keep describing the row until its new content commits: the new files
    // are written beside them under hidden names and renamed over them only after the commit. A
    // journal written before the commit lets the next open finish (or undo) the renames should
    // the process die in between.
    const QString stagedOriginal = temporaryURL(plan.originalPath);
    const QString stagedThumbnail = temporaryURL(plan.thumbnailPath);
    const QString stagedHiThumb = temporaryURL(plan.hiThumbPath);
    const QByteArray data = plan.input.imageData;
    const QImage decoded = plan.input.decodedImage;
    QFuture<FileWrites> writing = runDetached(TaskPriority::utility, [=] {
        return writeOriginalAndThumbnails(data, stagedOriginal, stagedThumbnail, stagedHiThumb, true, decoded,
            known->annotations, known->annotationsUnreadable);
    });
    const FileWrites writes = co_await writing;
    if (!writes.thumbnailWritten)
        co_return IngestOutcome::failed;
    const bool thumbnailWritten = *writes.thumbnailWritten;
    const bool hiThumbWritten = writes.hiThumbWritten.value_or(false);

    Journal journal;
    journal.rowId = known->id();
    journal.sha256 = plan.digest;
    journal.files.push_back({ true, stagedOriginal, plan.originalPath });
    if (thumbnailWritten)
        journal.files.push_back({ false, stagedThumbnail, plan.thumbnailPath });
    if (hiThumbWritten)
        journal.files.push_back({ false, stagedHiThumb, plan.hiThumbPath });
    const auto removeStaged = [this, journal, stagedOriginal, stagedThumbnail, stagedHiThumb] {
        QFile::remove(stagedOriginal);
        QFile::remove(stagedThumbnail);
        QFile::remove(stagedHiThumb);
        QFile::remove(journalPath(journal.rowId));
    };
    QFuture<bool> journaling
        = runDetached(TaskPriority::utility, [this, journal] { return writeJournal(journal); });
    if (!co_await journaling || !alive) {
        removeStaged();
        co_return IngestOutcome::failed;
    }

    IngestStore::ContentReplacement replacement;
    replacement.id = known->id();
    replacement.sha256 = plan.digest;
    replacement.width = plan.input.width;
    replacement.height = plan.input.height;
    replacement.originalPath = plan.originalPath;
    replacement.thumbnailPath = thumbnailWritten ? std::optional(plan.thumbnailPath) : known->thumbnailPath;
    replacement.hiThumbPath = hiThumbWritten ? std::optional(plan.hiThumbPath) : known->hiThumbPath;
    replacement.editedAt = QDateTime::currentDateTimeUtc();
    replacement.syncState = Screenshot::SyncState::pending;
    replacement.originalIsPlaceholder = plan.input.fidelity == OriginalFidelity::placeholder;
    std::optional<QString> failure;
    bool uniqueCollision = false;
    try {
        auto commit = store.commitContentReplacement(replacement);
        co_await commit;
    } catch (const std::exception &error) {
        const auto *sql = dynamic_cast<const SqlError *>(&error);
        uniqueCollision = sql && sql->extendedCode() == uniqueConstraintFailed;
        failure = describe(error);
    }
    if (failure) {
        // Whatever failed may have done so after the commit: the row decides.
        std::optional<QByteArray> digest;
        try {
            auto read = database->dbWriter().read(
                [id = known->id()](SqlConnection &c) { return fetchDigest(id, c); });
            digest = co_await read;
        } catch (...) {
            // Unknown: the journal stays, and the next open settles it from the row.
            qCCritical(lc).noquote() << QStringLiteral("update-in-place after ingest failed for %1: %2")
                                            .arg(plan.baseName, *failure);
            co_return IngestOutcome::failed;
        }
        if (digest != plan.digest) {
            removeStaged();
            if (uniqueCollision)
                qCCritical(lc).noquote()
                    << QStringLiteral("update-in-place UNIQUE collision for %1 — discarding, "
                                      "another ingest already claimed this content")
                           .arg(plan.baseName);
            else
                qCCritical(lc).noquote() << QStringLiteral("update-in-place after ingest failed for %1: %2")
                                                .arg(plan.baseName, *failure);
            co_return IngestOutcome::failed;
        }
        qCCritical(lc).noquote() << QStringLiteral(
            "update-in-place for %1 was stored, but a step after it failed: %2")
                                        .arg(plan.baseName, *failure);
    }
    QFuture<void> renaming
        = runDetached(TaskPriority::utility, [this, journal] { applyStagedFiles(journal, true); });
    co_await renaming;
    removeStaged(); // the journal, and whatever a failed writer left behind

    if (alive)
        announceNewContent(store, *known, replacement, plan.input.imageData);
    co_return IngestOutcome::inserted;
}

// The in-memory refresh of a row that received new content, and the hooks that follow it.
void FileStore::announceNewContent(IngestStore &store, const Screenshot &known,
    const IngestStore::ContentReplacement &replacement, const QByteArray &data) const
{
    const QUuid id = known.id();
    store.mutateLoadedScreenshot(id, &IngestStatements::clearIndexResults);
    if (const auto onNeedsReindex = store.onNeedsReindex())
        onNeedsReindex(id);
    const auto applyNewValues = [replacement](Screenshot &screenshot) {
        screenshot.sha256 = replacement.sha256;
        screenshot.width = replacement.width;
        screenshot.height = replacement.height;
        screenshot.originalPath = replacement.originalPath;
        screenshot.thumbnailPath = replacement.thumbnailPath;
        screenshot.hiThumbPath = replacement.hiThumbPath;
        screenshot.editedAt = replacement.editedAt;
        screenshot.syncState = Screenshot::SyncState::pending;
        screenshot.originalIsPlaceholder = replacement.originalIsPlaceholder.value_or(false);
        screenshot.originalUpgradeAttempts = 0;
    };
    store.mutateLoadedScreenshot(id, applyNewValues);
    if (const auto onUpdated = store.onUpdated())
        onUpdated(id);
    if (onIngested) {
        Screenshot updated = known;
        applyNewValues(updated);
        onIngested(updated, data);
    }
}

QCoro::Task<FileStore::IngestOutcome> FileStore::ingestNewRow(IngestPlan plan, IngestStore &store)
{
    const QPointer<QObject> alive(store.lifetimeObject());
    const std::shared_ptr<AppDatabase> database = store.sharedDatabase();
    const QByteArray data = plan.input.imageData;
    const QString originalPath = plan.originalPath;
    const QString thumbnailPath = plan.thumbnailPath;
    const QString hiThumbPath = plan.hiThumbPath;
    const QImage decoded = plan.input.decodedImage;
    QImage preparedThumbnail = plan.input.thumbnailImage;
    FileWrites writes;
    // The original the source is writing itself, when it is this row's.
    const std::optional<OriginalInFlight> &early = plan.input.originalInFlight;
    const bool earlyIsOurs = early && early->path == originalPath;
    if (earlyIsOurs && plan.originalTaken)
        *plan.originalTaken = true;
    if (earlyIsOurs || !plan.input.thumbnailJpeg.isEmpty() || plan.input.thumbnailInFlight.isValid()) {
        // The source makes the thumbnail itself: the original is written at once (or is being
        // written by the source), its thumbnail beside it as soon as it is made, and the hi thumb
        // waits until the row is stored.
        QFuture<bool> originalWriting
            = earlyIsOurs ? early->written : runDetached(TaskPriority::utility, [data, originalPath] {
                  return writeOriginal(data, originalPath);
              });
        // The image beside the written thumbnail is what the hi thumb is scaled from later.
        const auto writeThumbnailOf
            = [decoded, data, thumbnailPath](QByteArray jpeg, QImage prepared) -> std::pair<bool, QImage> {
            if (!jpeg.isEmpty())
                return { writeThumbnailFile(jpeg, thumbnailPath), std::move(prepared) };
            // The source's thumbnail failed: one made here from the picture or the file.
            if (!decoded.isNull()) {
                PreparedThumbnail made = prepareThumbnail(decoded);
                if (!made.jpeg.isEmpty())
                    return { writeThumbnailFile(made.jpeg, thumbnailPath), std::move(made.image) };
            }
            return { writeThumbnail(ImageSource::fromData(data), thumbnailPath), QImage() };
        };
        // A thumbnail still being made is written by a worker as soon as it is there: this
        // thread, which a capture's panel reveal keeps busy, resumes once for both steps.
        QFuture<std::pair<bool, QImage>> thumbnailWriting = plan.input.thumbnailInFlight.isValid()
            ? plan.input.thumbnailInFlight.then(QThreadPool::globalInstance(),
                  [writeThumbnailOf](std::pair<QImage, QByteArray> made) {
                      return writeThumbnailOf(std::move(made.second), std::move(made.first));
                  })
            : runDetached(TaskPriority::utility,
                  [writeThumbnailOf, jpeg = plan.input.thumbnailJpeg, preparedThumbnail] {
                      return writeThumbnailOf(jpeg, preparedThumbnail);
                  });
        std::pair<bool, QImage> thumbnailResult = co_await thumbnailWriting;
        const bool thumbnailWritten = thumbnailResult.first;
        preparedThumbnail = std::move(thumbnailResult.second);
        const bool originalWritten = co_await originalWriting;
        if (!originalWritten) {
            if (thumbnailWritten)
                QFile::remove(thumbnailPath);
            co_return IngestOutcome::failed;
        }
        writes.thumbnailWritten = thumbnailWritten;
        writes.hiThumbWritten = false;
    } else {
        QFuture<FileWrites> writing = runDetached(TaskPriority::utility, [=] {
            return writeOriginalAndThumbnails(data, originalPath, thumbnailPath, hiThumbPath, false, decoded);
        });
        writes = co_await writing;
    }
    if (!writes.thumbnailWritten)
        co_return IngestOutcome::failed;
    // The files carry this ingest's new id, so only its own row can name them.
    const auto removeFiles = [=] {
        QFile::remove(originalPath);
        QFile::remove(thumbnailPath);
        if (writes.hiThumbWritten.value_or(false))
            QFile::remove(hiThumbPath);
    };
    if (plan.input.commitTurn) {
        auto ordering = plan.input.commitTurn();
        co_await ordering;
    }
    if (!alive) {
        removeFiles();
        co_return IngestOutcome::failed;
    }

    Screenshot screenshot(plan.newId);
    screenshot.source = plan.source;
    screenshot.sourceLocalId = plan.input.localId;
    screenshot.sha256 = plan.digest;
    screenshot.createdAt = plan.input.createdAt;
    screenshot.width = plan.input.width;
    screenshot.height = plan.input.height;
    screenshot.originalPath = originalPath;
    if (*writes.thumbnailWritten)
        screenshot.thumbnailPath = thumbnailPath;
    screenshot.deviceMetadata = plan.input.deviceMetadata;
    screenshot.syncState = Screenshot::SyncState::pending;
    screenshot.originalIsPlaceholder = plan.input.fidelity == OriginalFidelity::placeholder;
    std::optional<QString> failure;
    bool uniqueCollision = false;
    try {
        std::vector<Screenshot> rows { screenshot };
        auto upsert = store.batchUpsert(std::move(rows));
        co_await upsert;
    } catch (const std::exception &error) {
        const auto *sql = dynamic_cast<const SqlError *>(&error);
        uniqueCollision = sql && sql->extendedCode() == uniqueConstraintFailed;
        failure = describe(error);
    }
    if (failure) {
        // The upsert commits the row and then runs further steps (the library limit, hooks);
        // a failure of those must not take away the files of a stored row. Files go only when
        // the row is surely not there.
        bool committed = true;
        try {
            auto read = database->dbWriter().read(
                [id = plan.newId](SqlConnection &c) { return fetchDigest(id, c).has_value(); });
            committed = co_await read;
        } catch (...) {
        }
        if (!committed) {
            removeFiles();
            if (uniqueCollision && plan.input.localIdIsNew && alive) {
                // The insert was the look-up: the row that holds these bytes is read now.
                std::optional<Screenshot> existing;
                try {
                    auto read = database->dbWriter().read(
                        [digest = plan.digest](SqlConnection &c) { return fetchScreenshot(digest, c); });
                    existing = co_await read;
                } catch (const std::exception &error) {
                    qCWarning(lc).noquote()
                        << QStringLiteral("the row holding the bytes of %1 was not read: %2")
                               .arg(plan.baseName, describe(error));
                }
                auto restoring = restoreIfTrashed(std::move(existing), store);
                co_await restoring;
            }
            if (uniqueCollision)
                co_return IngestOutcome::duplicate;
            qCCritical(lc).noquote()
                << QStringLiteral("upsert after ingest failed for %1: %2").arg(plan.baseName, *failure);
            co_return IngestOutcome::failed;
        }
        qCCritical(lc).noquote() << QStringLiteral(
            "upsert after ingest for %1 was stored, but a step after it failed: %2")
                                        .arg(plan.baseName, *failure);
    }

    bool relieve = false;
    {
        std::lock_guard lock(m_ingestCountLock);
        const int previous = m_ingestCount++;
        relieve = previous == 0 || m_ingestCount % 25 == 0;
    }
    if (relieve) {
        auto relief = relieveDiskPressure();
        co_await relief;
    }

    if (!alive)
        co_return IngestOutcome::inserted; // the row is stored; nobody is left to show it
    std::optional<Screenshot> stored;
    try {
        auto read = store.screenshot(plan.newId);
        stored = co_await read;
    } catch (...) {
    }
    if (!alive)
        co_return IngestOutcome::inserted;
    if (!stored)
        co_return IngestOutcome::failed; // outside the confirmed library limit: trimmed already
    if (onIngested)
        onIngested(screenshot, plan.input.imageData);
    if (!preparedThumbnail.isNull() && !writes.hiThumbData && !writes.hiThumbWritten.value_or(false))
        trackBackgroundWork(completeHiThumbFrom(preparedThumbnail, hiThumbPath, plan.newId, store));
    else
        trackBackgroundWork(completeHiThumb(
            writes.hiThumbData, hiThumbPath, plan.newId, store, writes.hiThumbWritten.value_or(false)));
    co_return IngestOutcome::inserted;
}

} // namespace tessaly
