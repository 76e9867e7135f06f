// The transaction of a fetched batch: each prepared record becomes a new row, is merged into
// the row with its id or its image hash, or is skipped; the rules below decide what a remote
// record may change in a local row.
#include "Sync/SyncMerge.h"

#include "Core/DateText.h"
#include "Core/Uuid.h"
#include "Drawing/DisplayPicture.h"
#include "Drawing/RedactionUnion.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ContentKeys.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/SqlChunks.h"
#include "Sync/ScreenshotRowWrites.h"
#include "Sync/SyncLogging.h"

#include <QFileInfo>

#include <cstdlib>

namespace tessaly {

namespace {

using Item = SyncEngine::PreparedUpsertItem;

SqlValue textOrNull(const std::optional<QString> &text)
{
    return text ? SqlValue(*text) : SqlValue();
}

SqlValue dateOrNull(const std::optional<QDateTime> &when)
{
    return when && when->isValid() ? SqlValue(databaseDateText(*when)) : SqlValue();
}

SqlValue fileNameOrNull(const std::optional<QString> &path)
{
    return path ? SqlValue(AppFileLocations::fileName(*path)) : SqlValue();
}

bool isNonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// An absent edit date is the distant past: an absent remote date is never newer, and any
// present one is newer than an absent local date.
bool remoteIsNewer(const std::optional<QDateTime> &remote, const std::optional<QDateTime> &local)
{
    if (!remote)
        return false;
    if (!local)
        return true;
    return *remote > *local;
}

std::optional<Screenshot> rowWhere(SqlConnection &db, const QString &sql, const SqlValue &value)
{
    SqlStatement &statement = db.cachedStatement(sql);
    statement.bind(1, value);
    std::optional<Screenshot> row;
    if (statement.step())
        row = ScreenshotRow::decode(statement);
    statement.reset();
    return row;
}

std::optional<Screenshot> rowWithID(SqlConnection &db, const QString &idText)
{
    static const QString sql = QStringLiteral("SELECT %1 FROM \"screenshot\" WHERE \"id\" = ? LIMIT 1")
                                   .arg(ScreenshotRow::selectList());
    return rowWhere(db, sql, SqlValue(idText));
}

std::optional<Screenshot> rowWithHash(SqlConnection &db, const QByteArray &sha256)
{
    static const QString sql = QStringLiteral("SELECT %1 FROM \"screenshot\" WHERE \"sha256\" = ? LIMIT 1")
                                   .arg(ScreenshotRow::selectList());
    return rowWhere(db, sql, SqlValue(sha256));
}

// The SQLite errors that end the whole transaction on their own (a full disk, an I/O error)
// leave no savepoint to return to: such a failure fails the batch instead of being absorbed.
void rethrowUnlessStillInTransaction(SqlConnection &db)
{
    if (!db.isInTransaction())
        throw;
}

// The new rows of the batch not written yet: written together, several to a statement, as late
// as the merge allows. Each row is written before anything reads or changes it: before a later
// item looks up its id or image hash, right away when its own item goes on to change the row,
// and at the end of the batch. Rows go in in the items' order, so they get the row ids and the
// trigger effects that one insert after another gives them.
class PendingInserts {
public:
    void add(const Screenshot &shot)
    {
        m_rows.push_back(&shot);
        m_ids.insert(shot.id());
        m_hashes.insert(shot.sha256);
    }
    bool holds(const QUuid &id, const QByteArray &sha256) const
    {
        return m_ids.contains(id) || m_hashes.contains(sha256);
    }
    void write(SqlConnection &db)
    {
        if (m_rows.empty())
            return;
        ScreenshotRow::insertAll(db, m_rows);
        m_rows.clear();
        m_ids.clear();
        m_hashes.clear();
    }

private:
    std::vector<const Screenshot *> m_rows;
    QSet<QUuid> m_ids;
    QSet<QByteArray> m_hashes;
};

// One item's working values inside the transaction.
class ItemMerge {
public:
    ItemMerge(const Item &item, SqlConnection &db, PreparedItemsMerge &result, PendingInserts &pending)
        : m_item(item)
        , m_db(db)
        , m_result(result)
        , m_pending(pending)
    {
    }

    void run()
    {
        // The lookups below see every row an earlier item of the batch added.
        if (m_pending.holds(m_item.newShot.id(), m_item.sha256))
            m_pending.write(m_db);
        const QString canonicalName = uuidText(m_item.newShot.id());
        if (m_item.name != canonicalName) {
            // A record whose name is not its row's id text would match one row by name and
            // write another by id; such records never come from this library.
            qCWarning(lcSync).noquote()
                << QStringLiteral("batchUpsert: skipped record %1 — its name is not the id of its row")
                       .arg(m_item.name.left(8));
            finishFiles();
            return;
        }
        if (const std::optional<Screenshot> byID = rowWithID(m_db, m_item.name)) {
            if (byID->trashedAt || m_item.onlyAsNewRow) {
                finishFiles();
                return;
            }
            mergeByID(*byID);
            writeSystemFields(*byID);
        } else if (const std::optional<Screenshot> byHash = rowWithHash(m_db, m_item.sha256)) {
            if (byHash->trashedAt) {
                finishFiles();
                return;
            }
            mergeByHash(*byHash);
        } else {
            insert();
        }
        stashIncomingIndex();
        markShared();
        if (m_item.hiThumbLater && m_target)
            m_result.hiThumbsWanted.push_back(*m_target);
        finishFiles();
    }

private:
    void adopt(const std::optional<QString> &path)
    {
        if (path && !path->isEmpty())
            m_adoptedNames.insert(AppFileLocations::fileName(*path));
    }

    // Whether the row's pictures are to be made again for the record's annotations: they differ
    // from the row's, and pictures can be made for them (those the renderer refuses are shown
    // by no view, and the old pictures stay).
    bool picturesGoStale(const Screenshot &row) const
    {
        return !sameAnnotations(row)
            && DisplayPicture::canRender(
                m_item.remoteAnnotationsJSON, double(m_item.newShot.width), double(m_item.newShot.height));
    }

    // Whether the record's annotations are the row's: the same strokes (none on both sides
    // counting alike). Text that does not read on either side counts as different.
    bool sameAnnotations(const Screenshot &row) const
    {
        if (row.annotationsUnreadable)
            return false;
        const std::optional<QString> &text = m_item.remoteAnnotationsJSON;
        const std::vector<Stroke> local = row.annotations.value_or(std::vector<Stroke> {});
        if (!text || text->isEmpty())
            return local.empty();
        const Result<FailableStrokes> decoded = decodeStrokesJSON(text->toUtf8());
        return decoded && decoded->droppedCount == 0 && decoded->strokes == local;
    }

    // The row's own pictures under a newer remote edit that changes its annotations: made for
    // the old ones (burnt in, or without any), they may show what a new redaction covers. A
    // column the merge gives no picture made for the new annotations (`fresh`, a file name) is
    // cleared; a file of the old content goes after the commit unless it is the fresh one's name.
    // Whether the hi-thumb is to be made again after the commit.
    struct StalePictures {
        std::vector<QString> files;
        bool hiThumbWanted = false;
    };
    static void replaceStalePicture(const QString &column, const std::optional<QString> &stored,
        const std::optional<QString> &fresh, RowAssignments &list, StalePictures &stale)
    {
        if (!fresh)
            list.push_back(RowAssignment::set(column, SqlValue()));
        if (stored && !stored->isEmpty() && (!fresh || AppFileLocations::fileName(*stored) != *fresh))
            stale.files.push_back(*stored);
    }
    void takeStalePictures(const StalePictures &stale)
    {
        for (const QString &file : stale.files)
            m_result.fileActions.push_back({ MergeFileAction::Kind::removeStalePicture, file, {} });
        if (stale.hiThumbWanted && m_target)
            m_result.hiThumbsWanted.push_back(*m_target);
    }

    void insert()
    {
        const Screenshot &shot = m_item.newShot;
        // No row holds the id or the image hash (looked up just before, in this transaction):
        // a plain insert, without the full update that save() tries first, and written with the
        // batch's other new rows. That update matched nothing, yet as a write it cost a statement
        // savepoint, and each one flushes the full-text index.
        m_pending.add(shot);
        const bool changedHere = (shot.annotationsUnreadable && isNonEmpty(m_item.remoteAnnotationsJSON))
            || m_item.incomingIndex || m_item.recordIsShared;
        if (changedHere)
            m_pending.write(m_db);
        if (shot.annotationsUnreadable && isNonEmpty(m_item.remoteAnnotationsJSON)) {
            // Keep the record's own text: whatever it hides stays hidden, and a later version
            // that reads it gets the strokes back.
            updateScreenshotRow(shot.id(),
                { RowAssignment::set(QStringLiteral("annotationsJSON"), *m_item.remoteAnnotationsJSON) },
                m_db);
        }
        m_result.shots.push_back(shot);
        m_result.rowsWritten = true;
        m_target = shot.id();
        adopt(shot.thumbnailPath);
        adopt(shot.originalPath);
        adopt(shot.hiThumbPath);
    }

    void mergeByHash(const Screenshot &row)
    {
        m_target = row.id();
        RowAssignments first;
        if (m_item.recordHasOriginalAsset && !(row.thumbnailSynced && row.originalConfirmedOnServer)) {
            first.push_back(RowAssignment::set(QStringLiteral("thumbnailSynced"), true));
            first.push_back(RowAssignment::set(QStringLiteral("originalConfirmedOnServer"), true));
        }
        const bool newer = remoteIsNewer(m_item.remoteEditedAt, row.editedAt);
        // The later edit with the other's redactions: the row's own annotations are kept
        // unchanged when they are unreadable and the later edit (their text is not rewritten).
        const std::optional<QString> own = annotationsJSONString(row);
        const RedactionUnion kept = newer ? RedactionUnion::of(m_item.remoteAnnotationsJSON, own)
            : row.annotationsUnreadable   ? RedactionUnion { own, 0 }
                                          : RedactionUnion::of(own, m_item.remoteAnnotationsJSON);
        const bool contentChanges = newer || kept.added > 0;
        // The record's pictures show the record's annotations: the row takes them only when it is
        // to hold exactly those (a row that keeps redactions of its own has its pictures made
        // again after the commit).
        const bool recordPicturesFit = newer ? kept.added == 0 : sameAnnotations(row);
        bool tookHiThumb = false;
        if (!row.originalPath && m_item.originalFilename) {
            first.push_back(RowAssignment::set(QStringLiteral("originalPath"), *m_item.originalFilename));
            adopt(m_item.originalFilename);
            if (recordPicturesFit) {
                first.push_back(
                    RowAssignment::set(QStringLiteral("hiThumbPath"), textOrNull(m_item.hiFilename)));
                adopt(m_item.hiFilename);
                tookHiThumb = true;
            }
        }
        const int64_t key = newer
            ? indexContentKey(row.id(), row.sha256, m_item.remoteEditedAt, kept.annotationsJSON)
            : indexContentKey(row.id(), row.sha256, row.editedAt, kept.annotationsJSON);
        const std::optional<AcceptedRemoteText> summary = acceptedRemoteText(m_item.remoteAISummary,
            m_item.remoteAISummaryRevision, row.aiSummary, row.aiSummaryRevision, key);
        if (summary && !contentChanges)
            appendSummary(first, *summary);
        if (const auto name
            = acceptedRemoteText(m_item.remoteGeneratedName, m_item.remoteGeneratedNameRevision,
                row.generatedName, row.generatedNameRevision, contentKey(row.id(), row.sha256)))
            appendName(first, *name);

        if (!first.empty()) {
            updateScreenshotRow(row.id(), first, m_db);
            m_result.rowsWritten = true;
        }
        if (!contentChanges) {
            if (!first.empty())
                ++m_result.mergedCount;
            return;
        }
        RowAssignments second = contentAssignments(
            kept.annotationsJSON, newer ? std::optional(dateOrNull(m_item.remoteEditedAt)) : std::nullopt);
        if (summary)
            appendSummary(second, *summary);
        StalePictures stale;
        const bool stalePictures = recordPicturesFit && picturesGoStale(row);
        if (stalePictures) {
            // The record's thumbnail shows its annotations: the row takes it in place of its own.
            std::optional<QString> freshThumbnail;
            if (m_item.newShot.thumbnailPath) {
                freshThumbnail = AppFileLocations::fileName(*m_item.newShot.thumbnailPath);
                second.push_back(RowAssignment::set(QStringLiteral("thumbnailPath"), *freshThumbnail));
            }
            replaceStalePicture(
                QStringLiteral("thumbnailPath"), row.thumbnailPath, freshThumbnail, second, stale);
            const std::optional<QString> freshHiThumb = tookHiThumb ? m_item.hiFilename : std::nullopt;
            replaceStalePicture(QStringLiteral("hiThumbPath"), row.hiThumbPath, freshHiThumb, second, stale);
            stale.hiThumbWanted = !freshHiThumb;
        }
        if (updateScreenshotRow(row.id(), second, m_db) > 0) {
            if (m_item.newShot.thumbnailPath && stalePictures)
                adopt(m_item.newShot.thumbnailPath);
            takeStalePictures(stale);
            AppDatabase::invalidateIntelligence(m_db, row.id());
            m_result.revisionChangedIDs.insert(row.id());
            m_result.rowsWritten = true;
            ++m_result.mergedCount;
            // Its own record on the server lacks what it gained.
            if (kept.added > 0)
                noteKeptRedactions(row.id(), true);
        } else if (!first.empty()) {
            ++m_result.mergedCount;
        }
    }

    void mergeByID(const Screenshot &row)
    {
        m_target = row.id();
        if (remoteIsNewer(m_item.remoteEditedAt, row.editedAt))
            mergeNewerEdit(row);
        else
            mergeOlderOrEqualEdit(row);
    }

    void mergeNewerEdit(const Screenshot &row)
    {
        RowAssignments list;
        list.push_back(RowAssignment::set(QStringLiteral("sha256"), m_item.sha256));
        list.push_back(RowAssignment::set(QStringLiteral("width"), m_item.newShot.width));
        list.push_back(RowAssignment::set(QStringLiteral("height"), m_item.newShot.height));
        // The remote edit wins, keeping every redaction of the row it lacks.
        const RedactionUnion kept
            = RedactionUnion::of(m_item.remoteAnnotationsJSON, annotationsJSONString(row));
        list.push_back(
            RowAssignment::set(QStringLiteral("annotationsJSON"), textOrNull(kept.annotationsJSON)));
        list.push_back(RowAssignment::set(QStringLiteral("editedAt"), dateOrNull(m_item.remoteEditedAt)));

        const int64_t summaryKey
            = indexContentKey(row.id(), m_item.sha256, m_item.remoteEditedAt, kept.annotationsJSON);
        if (const auto summary = acceptedRemoteText(m_item.remoteAISummary, m_item.remoteAISummaryRevision,
                row.aiSummary, row.aiSummaryRevision, summaryKey))
            appendSummary(list, *summary);
        const int64_t nameKey = contentKey(row.id(), m_item.sha256);
        const auto name = acceptedRemoteText(m_item.remoteGeneratedName, m_item.remoteGeneratedNameRevision,
            row.generatedName, row.generatedNameRevision, nameKey);
        const bool ownNameValid = isNonEmpty(row.generatedName) && row.generatedNameRevision == nameKey;
        if (name)
            appendName(list, *name);

        QSet<QString> adopted;
        const auto adoptHere = [&adopted](const std::optional<QString> &path) {
            if (path && !path->isEmpty())
                adopted.insert(AppFileLocations::fileName(*path));
        };
        if (m_item.newShot.thumbnailPath) {
            list.push_back(RowAssignment::set(
                QStringLiteral("thumbnailPath"), fileNameOrNull(m_item.newShot.thumbnailPath)));
            adoptHere(m_item.newShot.thumbnailPath);
        }
        std::optional<QString> staleOriginal;
        if (m_item.recordHasOriginalAsset) {
            list.push_back(RowAssignment::set(QStringLiteral("thumbnailSynced"), true));
            list.push_back(RowAssignment::set(QStringLiteral("originalConfirmedOnServer"), true));
            if (m_item.originalFilename) {
                list.push_back(RowAssignment::set(QStringLiteral("originalPath"), *m_item.originalFilename));
                adoptHere(m_item.originalFilename);
            } else {
                staleOriginal = row.originalPath;
                list.push_back(RowAssignment::set(QStringLiteral("originalPath"), SqlValue()));
            }
            list.push_back(RowAssignment::set(QStringLiteral("hiThumbPath"), textOrNull(m_item.hiFilename)));
            adoptHere(m_item.hiFilename);
        }
        StalePictures stale;
        // Only where the row takes the record's annotations as they are: a row that keeps
        // redactions of its own has its pictures made again after the commit.
        if (kept.added == 0 && picturesGoStale(row)) {
            const std::optional<QString> freshThumbnail = m_item.newShot.thumbnailPath
                ? std::optional<QString>(AppFileLocations::fileName(*m_item.newShot.thumbnailPath))
                : std::nullopt;
            replaceStalePicture(
                QStringLiteral("thumbnailPath"), row.thumbnailPath, freshThumbnail, list, stale);
            if (m_item.recordHasOriginalAsset) {
                // Assigned above: the record's hi-thumb, or none yet (made after the commit).
                if (row.hiThumbPath && AppFileLocations::fileName(*row.hiThumbPath) != m_item.hiFilename)
                    stale.files.push_back(*row.hiThumbPath);
            } else {
                replaceStalePicture(
                    QStringLiteral("hiThumbPath"), row.hiThumbPath, std::nullopt, list, stale);
                stale.hiThumbWanted = true;
            }
        }
        list.push_back(RowAssignment::set(QStringLiteral("ocrText"), SqlValue()));
        list.push_back(RowAssignment::set(QStringLiteral("ocrIndexed"), false));
        list.push_back(RowAssignment::set(QStringLiteral("tagsJSON"), SqlValue()));
        list.push_back(RowAssignment::set(QStringLiteral("ocrLinesJSON"), SqlValue()));
        if (!name && !ownNameValid) {
            list.push_back(RowAssignment::set(QStringLiteral("generatedName"), SqlValue()));
            list.push_back(RowAssignment::set(QStringLiteral("generatedNameRevision"), int64_t(0)));
        }
        list.push_back(RowAssignment::set(QStringLiteral("featurePrint"), SqlValue()));
        list.push_back(RowAssignment::increment(QStringLiteral("contentRevision")));

        try {
            m_db.inSavepoint([&] { updateRowInvalidatingIntelligence(row.id(), list, m_db); });
        } catch (const std::exception &error) {
            rethrowUnlessStillInTransaction(m_db);
            // The row keeps its content, so nothing downloaded for the new one is taken and
            // its original is not stale.
            qCCritical(lcSync).noquote() << QStringLiteral("batchUpsert: sha256 merge conflict for %1: %2")
                                                .arg(shortID(row.id()), QString::fromUtf8(error.what()));
            return;
        }
        m_result.rowsWritten = true;
        ++m_result.mergedCount;
        m_result.revisionChangedIDs.insert(row.id());
        if (kept.added > 0)
            noteKeptRedactions(row.id(), true);
        takeStalePictures(stale);
        if (staleOriginal) {
            m_result.staleOriginalPaths.append(*staleOriginal);
            m_result.fileActions.push_back(
                { MergeFileAction::Kind::removeStaleOriginal, *staleOriginal, {} });
        }
        m_adoptedNames.unite(adopted);
    }

    void mergeOlderOrEqualEdit(const Screenshot &row)
    {
        RowAssignments list;
        const bool sameImage = row.sha256 == m_item.sha256;
        if (m_item.recordHasOriginalAsset && editDatesMatch(row.editedAt, m_item.remoteEditedAt) && sameImage
            && !(row.thumbnailSynced && row.originalConfirmedOnServer)) {
            list.push_back(RowAssignment::set(QStringLiteral("thumbnailSynced"), true));
            list.push_back(RowAssignment::set(QStringLiteral("originalConfirmedOnServer"), true));
        }
        if (m_item.originalFilename && (!row.originalPath || (sameImage && storedFilesDiffer(row)))) {
            list.push_back(RowAssignment::set(QStringLiteral("originalPath"), *m_item.originalFilename));
            list.push_back(RowAssignment::set(QStringLiteral("hiThumbPath"), textOrNull(m_item.hiFilename)));
            adopt(m_item.originalFilename);
            adopt(m_item.hiFilename);
            // The same picture under the record's name (our own upload coming back): the file the
            // row named before would stay on disk with nothing pointing at it, out of reach of the
            // cache purge. One with a background edit is left alone: the edit is not in the copy.
            if (row.originalPath && AppFileLocations::fileName(*row.originalPath) != *m_item.originalFilename
                && !QFileInfo::exists(AppFileLocations::backgroundEditPath(
                    AppFileLocations::originalURL(AppFileLocations::fileName(*row.originalPath)))))
                m_replacedOriginal = row.originalPath;
        }
        // The row's edit is the later one (or the same): it keeps its strokes and gains the
        // remote edit's redactions it lacks. Unreadable annotations are left as they are.
        const std::optional<QString> own = annotationsJSONString(row);
        const RedactionUnion kept = row.annotationsUnreadable
            ? RedactionUnion { own, 0 }
            : RedactionUnion::of(own, m_item.remoteAnnotationsJSON);
        if (kept.added > 0) {
            const RowAssignments content = contentAssignments(kept.annotationsJSON, std::nullopt);
            list.insert(list.end(), content.begin(), content.end());
        }
        const int64_t summaryKey = indexContentKey(row.id(), row.sha256, row.editedAt, kept.annotationsJSON);
        if (const auto summary = acceptedRemoteText(m_item.remoteAISummary, m_item.remoteAISummaryRevision,
                row.aiSummary, row.aiSummaryRevision, summaryKey)) {
            appendSummary(list, *summary);
        } else if (isNonEmpty(m_item.remoteAISummary) && m_item.remoteAISummaryRevision != summaryKey) {
            qCInfo(lcSync).noquote() << QStringLiteral(
                "batchUpsert: rejected remote aiSummary for %1, content key mismatch")
                                            .arg(shortID(row.id()));
        }
        const int64_t nameKey = contentKey(row.id(), row.sha256);
        if (const auto name = acceptedRemoteText(m_item.remoteGeneratedName,
                m_item.remoteGeneratedNameRevision, row.generatedName, row.generatedNameRevision, nameKey)) {
            appendName(list, *name);
        } else if (isNonEmpty(m_item.remoteGeneratedName) && m_item.remoteGeneratedNameRevision != nameKey) {
            qCInfo(lcSync).noquote() << QStringLiteral(
                "batchUpsert: rejected remote generatedName for %1, content key mismatch")
                                            .arg(shortID(row.id()));
        }
        // A row whose redactions the remote copy lacks goes up again, whether or not it gained any.
        if (kept.added == 0 && RedactionUnion::of(m_item.remoteAnnotationsJSON, own).added > 0)
            m_result.resendIDs.push_back(row.id());
        if (list.empty())
            return;
        updateScreenshotRow(row.id(), list, m_db);
        m_result.rowsWritten = true;
        ++m_result.mergedCount;
        if (kept.added > 0) {
            AppDatabase::invalidateIntelligence(m_db, row.id());
            m_result.revisionChangedIDs.insert(row.id());
            noteKeptRedactions(row.id(), RedactionUnion::of(m_item.remoteAnnotationsJSON, own).added > 0);
        }
    }

    // The row took redactions of the losing edit: its pictures show the winner's strokes only
    // (or its own), and go again after the commit; `resend` when the server's copy lacks some
    // of the merged set.
    void noteKeptRedactions(const QUuid &id, bool resend)
    {
        m_result.remakeIDs.insert(id);
        if (resend)
            m_result.resendIDs.push_back(id);
    }

    // Whether the row's original and hi-thumbnail files are other files than the record's.
    bool storedFilesDiffer(const Screenshot &row) const
    {
        if (AppFileLocations::fileName(*row.originalPath) != *m_item.originalFilename)
            return true;
        if (row.hiThumbPath)
            return !m_item.hiFilename || *m_item.hiFilename != AppFileLocations::fileName(*row.hiThumbPath);
        return m_item.hiFilename.has_value();
    }

    void writeSystemFields(const Screenshot &row)
    {
        if (row.ckSystemFields && *row.ckSystemFields == m_item.systemFields)
            return;
        updateScreenshotRow(
            row.id(), { RowAssignment::set(QStringLiteral("ckSystemFields"), m_item.systemFields) }, m_db);
        m_result.rowsWritten = true;
    }

    void stashIncomingIndex()
    {
        if (!m_item.incomingIndex || !m_target)
            return;
        const std::optional<Screenshot> row = rowWithID(m_db, uuidText(*m_target));
        if (!row)
            return;
        const SyncEngine::PreparedUpsertItem::IncomingIndex &incoming = *m_item.incomingIndex;
        // A payload computed for other content (an older edit, another image) is not kept.
        if (indexContentKey(*row) != incoming.contentKey)
            return;
        try {
            if (AppDatabase::stashIncomingIndex(m_db, *m_target, incoming.contentKey, incoming.computedAt,
                    incoming.version, incoming.quality, incoming.payload)) {
                m_result.stashedIndexIDs.insert(*m_target);
                m_result.rowsWritten = true;
            }
        } catch (const std::exception &error) {
            rethrowUnlessStillInTransaction(m_db);
            qCCritical(lcSync).noquote()
                << QStringLiteral("batchUpsert: stashIncomingIndex failed for %1: %2")
                       .arg(shortID(*m_target), QString::fromUtf8(error.what()));
        }
    }

    void markShared()
    {
        if (!m_item.recordIsShared || !m_target)
            return;
        const int changed = m_db.execute(
            QStringLiteral(
                "UPDATE \"screenshot\" SET \"sharedOut\" = 1 WHERE \"id\" = ? AND \"sharedOut\" = 0"),
            uuidText(*m_target));
        if (changed > 0)
            m_result.rowsWritten = true;
    }

    // The item's downloads: those the row now refers to go into place after the commit, the
    // others are deleted.
    void finishFiles()
    {
        for (const Item::StagedFile &staged : m_item.stagedFiles) {
            if (m_adoptedNames.contains(AppFileLocations::fileName(staged.finalPath)))
                m_result.fileActions.push_back(
                    { MergeFileAction::Kind::adoptStaged, staged.stagingPath, staged.finalPath });
            else
                m_result.fileActions.push_back(
                    { MergeFileAction::Kind::discardStaged, staged.stagingPath, {} });
        }
        // Only once the record's copy is in place.
        if (m_replacedOriginal)
            m_result.fileActions.push_back(
                { MergeFileAction::Kind::removeStaleOriginal, *m_replacedOriginal, {} });
    }

    // New annotations over the row's content (and the remote edit time, when given), its
    // recognition results reset.
    static RowAssignments contentAssignments(
        const std::optional<QString> &annotations, const std::optional<SqlValue> &editedAt)
    {
        RowAssignments list { RowAssignment::set(
            QStringLiteral("annotationsJSON"), textOrNull(annotations)) };
        if (editedAt)
            list.push_back(RowAssignment::set(QStringLiteral("editedAt"), *editedAt));
        for (RowAssignment assignment : {
                 RowAssignment::increment(QStringLiteral("contentRevision")),
                 RowAssignment::set(QStringLiteral("ocrText"), SqlValue()),
                 RowAssignment::set(QStringLiteral("ocrIndexed"), false),
                 RowAssignment::set(QStringLiteral("tagsJSON"), SqlValue()),
                 RowAssignment::set(QStringLiteral("ocrLinesJSON"), SqlValue()),
                 RowAssignment::set(QStringLiteral("featurePrint"), SqlValue()),
             })
            list.push_back(std::move(assignment));
        return list;
    }

    static void appendSummary(RowAssignments &list, const AcceptedRemoteText &summary)
    {
        list.push_back(RowAssignment::set(QStringLiteral("aiSummary"), summary.text));
        list.push_back(RowAssignment::set(QStringLiteral("aiSummaryRevision"), summary.revision));
    }
    static void appendName(RowAssignments &list, const AcceptedRemoteText &name)
    {
        list.push_back(RowAssignment::set(QStringLiteral("generatedName"), name.text));
        list.push_back(RowAssignment::set(QStringLiteral("generatedNameRevision"), name.revision));
    }

    const Item &m_item;
    SqlConnection &m_db;
    PreparedItemsMerge &m_result;
    PendingInserts &m_pending;
    std::optional<QUuid> m_target;
    QSet<QString> m_adoptedNames;
    // The row's earlier file of the same picture, given up for the record's copy.
    std::optional<QString> m_replacedOriginal;
};

} // namespace

bool editDatesMatch(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    if (!a && !b)
        return true;
    if (!a || !b)
        return false;
    return std::llabs(a->msecsTo(*b)) < 1;
}

std::optional<AcceptedRemoteText> acceptedRemoteText(const std::optional<QString> &remote,
    int64_t remoteRevision, const std::optional<QString> &local, int64_t localRevision, int64_t contentKey)
{
    const bool remoteValid = isNonEmpty(remote) && remoteRevision == contentKey;
    if (!remoteValid)
        return std::nullopt;
    if (!isNonEmpty(local) || localRevision != contentKey || *remote != *local)
        return AcceptedRemoteText { *remote, remoteRevision };
    return std::nullopt;
}

QString shortID(const QUuid &id)
{
    return uuidText(id).left(8);
}

std::vector<Screenshot> screenshotsWithIDs(SqlConnection &db, const QSet<QUuid> &ids)
{
    std::vector<QString> texts;
    texts.reserve(size_t(ids.size()));
    for (const QUuid &id : ids)
        texts.push_back(uuidText(id));
    std::vector<Screenshot> rows;
    forEachSqlChunk(texts, [&](std::span<const QString> chunk) {
        QString placeholders = QStringLiteral("?");
        if (chunk.size() > 1)
            placeholders += QStringLiteral(",?").repeated(qsizetype(chunk.size()) - 1);
        SqlStatement statement
            = db.prepare(QStringLiteral("SELECT %1 FROM \"screenshot\" WHERE \"id\" IN (%2)")
                             .arg(ScreenshotRow::selectList(), placeholders));
        statement.bindRange(1, chunk);
        std::vector<Screenshot> chunkRows = ScreenshotRow::fetchAll(statement);
        rows.insert(
            rows.end(), std::make_move_iterator(chunkRows.begin()), std::make_move_iterator(chunkRows.end()));
    });
    return rows;
}

PreparedItemsMerge applyPreparedItems(
    const std::vector<SyncEngine::PreparedUpsertItem> &items, SqlConnection &db)
{
    PreparedItemsMerge result;
    PendingInserts pending;
    for (const Item &item : items)
        ItemMerge(item, db, result, pending).run();
    pending.write(db);
    result.count = int64_t(result.shots.size());
    return result;
}

} // namespace tessaly
