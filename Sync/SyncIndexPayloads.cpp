/*
 * Prepares stored index payloads for sending and tidies up after the send. Before a send, the
 * stored rows are read, those whose content key no longer matches are dropped, and each remaining
 * payload is put inline or into a new file in the upload folder. After a save, the ids and times
 * found in the saved records are marked as sent, and the files those records carried are deleted.
 * Files that no saved record ever claims are left to the age-based sweep. The upload folder and
 * the database are the only state the steps share.
 */
#include "Sync/SyncIndexPayloads.h"

#include "Core/AtomicFile.h"
#include "Core/ErrorDescription.h"
#include "Core/PrivateFolder.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ContentKeys.h"
#include "Persistence/OutgoingIndexRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Sync/SyncLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace tessaly {

namespace {

// For log lines only: eight characters are enough to find a row but do not make a unique key.
QString shortName(const QUuid &id)
{
    return uuidText(id).left(8);
}

// The last modification of an entry itself (a link is not followed); none when unreadable.
std::optional<QDateTime> modifiedAt(const QString &path)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // Whole milliseconds, the rest cut off: 5 s and 250,900,000 ns give 5250.
    const int64_t msecs = int64_t(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

void removeEntry(const QFileInfo &entry)
{
    // isDir() follows links, so a link to a folder also answers true. Without the second test the
    // recursive removal would empty the folder it points to; this way only the link goes.
    if (entry.isDir() && !entry.isSymLink())
        QDir(entry.filePath()).removeRecursively();
    else
        QFile::remove(entry.filePath());
}

} // namespace

QString indexPayloadUploadDirectory()
{
    return AppFileLocations::cacheDirectory() + QStringLiteral("/IndexPayloadUpload");
}

std::optional<SyncEngine::OutgoingIndexPayload> buildOutgoingIndexPayload(int64_t contentKey,
    int64_t computedAt, int version, int64_t quality, const QByteArray &compressed, const QUuid &id)
{
    const int64_t size = compressed.size();
    // Both limits are inclusive: 65,536 bytes still go inline and 65,537 become a file, 10,485,760
    // bytes are still a file and 10,485,761 give none. This test comes first, so an oversized
    // payload never touches the disk.
    if (size > indexPayloadFileLimit) {
        qCInfo(lcSync,
            "OutgoingIndexPayload.build: %s compressed payload %lld bytes exceeds 10 MB — staying local-only",
            qPrintable(shortName(id)), qlonglong(size));
        return std::nullopt;
    }
    SyncEngine::OutgoingIndexPayload payload;
    payload.contentKey = contentKey;
    payload.computedAt = computedAt;
    payload.version = version;
    payload.quality = quality;
    if (size <= inlineIndexPayloadLimit) {
        payload.inlineData = compressed;
        return payload;
    }
    // The payload holds recognised text: the folder is the user's alone (0700), and a failure to
    // make it shows as the write's own failure below.
    const QString folder = indexPayloadUploadDirectory();
    (void)PrivateFolder::ensure(folder);
    // The fresh name keeps two sends of the same row apart, so removing the file of one cannot
    // take away the file of the other.
    const QString path = folder + QLatin1Char('/') + uuidText(QUuid::createUuid()) + QStringLiteral(".lzfse");
    if (Result<void> written = AtomicFile::write(path, compressed, 0600); !written) {
        qCCritical(lcSync, "OutgoingIndexPayload.build: temp file write failed: %s",
            qPrintable(written.error().message));
        return std::nullopt;
    }
    // The file now outlives this call. A result has either inline data or a file path, never both.
    payload.assetFilePath = path;
    return payload;
}

QHash<QString, IndexStashState> indexStashStatesByName(const QHash<QUuid, IndexStashState> &byId)
{
    QHash<QString, IndexStashState> states;
    states.reserve(byId.size());
    for (auto it = byId.cbegin(); it != byId.cend(); ++it)
        states.insert(uuidText(it.key()), it.value());
    return states;
}

QHash<QString, IndexStashState> fetchIndexStashStates(const QStringList &names, AppDatabase &database)
{
    std::vector<QUuid> ids;
    ids.reserve(size_t(names.size()));
    for (const QString &name : names) {
        if (const std::optional<QUuid> id = parseUuid(name))
            ids.push_back(*id);
    }
    // With no usable id there is nothing to look up, so the blocking read is skipped.
    if (ids.empty())
        return {};
    try {
        return indexStashStatesByName(database.indexStashStates(ids));
    } catch (...) {
        qCCritical(lcSync, "fetchIndexStashStates: read failed: %s",
            qPrintable(describeError(std::current_exception())));
        return {};
    }
}

QHash<QString, SyncEngine::OutgoingIndexPayload> outgoingIndexPayloadsFrom(
    const QHash<QString, Screenshot> &rows, const QHash<QString, OutgoingIndexRow> &stored)
{
    QHash<QString, SyncEngine::OutgoingIndexPayload> payloads;
    // Walks the stored stashes rather than the rows, so a row without a stash simply has no entry
    // in the result.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        const auto row = rows.constFind(it.key());
        // The UUID test comes before any use of the row; a stash whose row was not handed in is
        // skipped without a log line.
        if (!parseUuid(it.key()) || row == rows.cend())
            continue;
        const OutgoingIndexRow &stash = it.value();
        // Results recorded for other content (an edit since, or another formula) must not travel
        // as this content's.
        if (stash.contentKey != indexContentKey(*row)) {
            qCInfo(lcSync,
                "buildOutgoingIndexPayloads: dropping stale-keyed stash for %s — row content changed since "
                "it "
                "was recorded",
                qPrintable(shortName(row->id())));
            continue;
        }
        std::optional<SyncEngine::OutgoingIndexPayload> payload = buildOutgoingIndexPayload(stash.contentKey,
            stash.computedAt, int(stash.version), stash.quality, stash.compressedPayload, row->id());
        // One payload that is too large or cannot be written is left out, and the others still
        // travel.
        if (payload)
            payloads.insert(it.key(), *std::move(payload));
    }
    return payloads;
}

// Rows and database are taken by value because the coroutine suspends during the read: the rows
// are needed again afterwards to compare content keys, and the shared pointer keeps the database
// alive until then.
QCoro::Task<QHash<QString, SyncEngine::OutgoingIndexPayload>> buildOutgoingIndexPayloads(
    QHash<QString, Screenshot> rows, std::shared_ptr<AppDatabase> database)
{
    if (rows.isEmpty())
        co_return {};
    std::vector<QUuid> ids;
    ids.reserve(size_t(rows.size()));
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (const std::optional<QUuid> id = parseUuid(it.key()))
            ids.push_back(*id);
    }
    QHash<QString, OutgoingIndexRow> stored;
    try {
        auto reading = database->outgoingIndexRows(std::move(ids));
        stored = co_await reading;
    } catch (...) {
        qCCritical(lcSync, "buildOutgoingIndexPayloads: read failed: %s",
            qPrintable(describeError(std::current_exception())));
        co_return {};
    }
    co_return outgoingIndexPayloadsFrom(rows, stored);
}

std::vector<std::pair<QUuid, int64_t>> sentIndexPayloads(const std::vector<CloudRecord> &saved)
{
    std::vector<std::pair<QUuid, int64_t>> sent;
    for (const CloudRecord &record : saved) {
        // Both values come from the saved record itself, so the mark refers to the computation
        // that was really sent and not to whatever the row holds by now. A record lacking either
        // is passed over.
        const std::optional<QUuid> id = parseUuid(record.recordID().recordName);
        const std::optional<int64_t> computedAt = record.valueAs<int64_t>(QStringLiteral("indexComputedAt"));
        if (id && computedAt)
            sent.emplace_back(*id, *computedAt);
    }
    return sent;
}

QCoro::Task<> confirmIndexPayloads(std::vector<CloudRecord> saved, std::shared_ptr<AppDatabase> database)
{
    std::vector<std::pair<QUuid, int64_t>> sent = sentIndexPayloads(saved);
    if (!sent.empty()) {
        // Taken now because the list is moved into the write below, and the failure message still
        // needs its size.
        const size_t count = sent.size();
        auto writing = database->dbWriter().write(
            [sent = std::move(sent)](SqlConnection &db) { AppDatabase::markIndexSent(db, sent); });
        try {
            co_await writing;
        } catch (...) {
            qCCritical(lcSync, "confirmIndexPayloads %ld records failed: %s", long(count),
                qPrintable(describeError(std::current_exception())));
        }
    }
    // Outside the try block, so the files go even after a failed write or when there was nothing
    // to mark.
    removeCarriedIndexPayloadFiles(saved);
}

void removeCarriedIndexPayloadFiles(const std::vector<CloudRecord> &saved)
{
    // A file leaves the upload folder once a save carried it, confirmed or not: the next send
    // writes a new one if the payload is still unsent. Files anywhere else are not ours.
    const QString uploads = QDir::cleanPath(QFileInfo(indexPayloadUploadDirectory()).absoluteFilePath());
    for (const CloudRecord &record : saved) {
        const std::optional<CloudAsset> asset
            = record.valueAs<CloudAsset>(QStringLiteral("indexPayloadAsset"));
        if (!asset || asset->filePath.isEmpty())
            continue;
        const QFileInfo file(asset->filePath);
        // Compares the file's parent folder as cleaned text, so ".." parts cannot make an outside
        // path match. A file in a subfolder does not match either.
        if (QDir::cleanPath(file.absolutePath()) == uploads)
            QFile::remove(file.absoluteFilePath());
    }
}

void sweepIndexPayloadUploads(double maxAgeSeconds, const QDateTime &now)
{
    const QDir folder(indexPayloadUploadDirectory());
    if (!folder.exists())
        return;
    // With 3600 seconds the cutoff lies 3,600,000 ms before now. The comparison below is strict,
    // so an entry exactly that old stays.
    const QDateTime cutoff = now.addMSecs(-int64_t(maxAgeSeconds * 1000.0));
    // Hidden names are included, and on Unix the System filter also brings in broken links, which
    // would otherwise stay in the folder unseen.
    const QFileInfoList entries
        = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        // An entry whose time cannot be read counts as ancient.
        const std::optional<QDateTime> modified = modifiedAt(entry.filePath());
        if (!modified || *modified < cutoff)
            removeEntry(entry);
    }
}

} // namespace tessaly
