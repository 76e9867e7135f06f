// Edit commits: the seal commit, the dimension update and the annotation save entry, with the
// content-change reset they share.

#include "Core/DateText.h"
#include "Core/Uuid.h"
#include "Persistence/Sql/SqlConnection.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/EditedBaseFile.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/IngestStatements.h"
#include "tessaly/FileStore/ThumbnailCache.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/Store/ScreenshotStoreContentReset.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace tessaly {

// Records changes to a screenshot's pixels or strokes, first in the database and then in the
// loaded copy. The two halves of the reset belong together: this function changes the row,
// applyContentReset repeats the change in memory, and both must be given the same time and the
// same reset. The seal commit and the dimension update run them in that order and then announce
// the change through the hooks. The annotation save sits in front and chooses between a plain
// write, a sealed save and a request for confirmation. Callers go on to memory only when
// changedRows is at least 1.
ContentResetWrite writeContentReset(
    SqlConnection &db, const QUuid &id, const QDateTime &when, const ContentReset &reset)
{
    QStringList assignments;
    if (reset.annotationsJSON)
        assignments << QStringLiteral("annotationsJSON = :annotations");
    if (reset.size)
        assignments << QStringLiteral("width = :width") << QStringLiteral("height = :height");
    // These assignments belong to every reset. Counting the revision up in SQL makes late results
    // for the old pixels recognisable: a row at 4 becomes 5, and a setOCR call that still carries
    // 4 then matches no row.
    assignments << QStringLiteral("editedAt = :editedAt")
                << QStringLiteral("contentRevision = contentRevision + 1") << QStringLiteral("ocrText = NULL")
                << QStringLiteral("ocrIndexed = 0") << QStringLiteral("tagsJSON = NULL")
                << QStringLiteral("ocrLinesJSON = NULL") << QStringLiteral("salientRectJSON = NULL")
                << QStringLiteral("generatedName = NULL") << QStringLiteral("generatedNameRevision = 0")
                << QStringLiteral("featurePrint = NULL") << QStringLiteral("sentenceEmbedding = NULL")
                << QStringLiteral("syncState = 'pending'");
    if (reset.resetOriginalConfirmed)
        assignments << QStringLiteral("originalConfirmedOnServer = 0");
    assignments << QStringLiteral("aiSummary = NULL") << QStringLiteral("aiSummaryRevision = 0");
    QString sql = QStringLiteral("UPDATE screenshot SET %1 WHERE id = :id")
                      .arg(assignments.join(QStringLiteral(", ")));
    // A row shared without edit rights fails this condition, so the update reports 0 changed rows
    // instead of an error.
    if (reset.editableOnly)
        sql += QStringLiteral(" AND (isShared = 0 OR sharedCanEdit = 1)");

    // Parameters are bound by name because the optional clauses would shift positions. Each
    // conditional binding below must keep the same condition as its clause above.
    SqlStatement update = db.prepare(sql);
    if (reset.annotationsJSON)
        update.bindNamed(":annotations", *reset.annotationsJSON);
    if (reset.size) {
        update.bindNamed(":width", reset.size->first);
        update.bindNamed(":height", reset.size->second);
    }
    update.bindNamed(":editedAt", databaseDateText(when));
    update.bindNamed(":id", id);
    ContentResetWrite result;
    result.changedRows = update.execute();

    AppDatabase::invalidateIntelligence(db, id);
    AppDatabase::deleteIndexSync(db, id);
    // Reading inside the same write returns the revision this update produced, before another
    // write can move it. If the row does not exist, the revision stays absent and isPrivate stays
    // false.
    SqlStatement read
        = db.query(QStringLiteral("SELECT contentRevision, isPrivate FROM screenshot WHERE id = ?"), id);
    if (read.step()) {
        if (!read.isNull(0))
            result.contentRevision = read.column<int64_t>(0);
        result.isPrivate = !read.isNull(1) && read.column<bool>(1);
    }
    return result;
}

// The in-memory half of the reset. The revision is counted up here rather than copied from the
// write, so it must run exactly once for each successful write or the loaded copy drifts from the
// row.
void applyContentReset(Screenshot &s, const QDateTime &when, const ContentReset &reset,
    const std::optional<std::vector<Stroke>> &annotations)
{
    // Strokes change only when the reset covers them; an empty list is stored as absent, so there
    // is one form for "no strokes".
    if (reset.annotationsJSON)
        s.annotations = annotations && !annotations->empty() ? annotations : std::nullopt;
    if (reset.size) {
        s.width = reset.size->first;
        s.height = reset.size->second;
    }
    s.editedAt = when;
    s.contentRevision += 1;
    IngestStatements::clearIndexResults(s);
    if (reset.resetOriginalConfirmed)
        s.originalConfirmedOnServer = false;
}

namespace {

// A free function, so that the coroutine frame holds the QPointer by value and does not depend on
// the store that started it.
QCoro::Task<> runPhotosFollowUp(QPointer<ScreenshotStore> store, QUuid id)
{
    if (!store)
        co_return;
    auto followUp = store->applyEditToPhotosIfEligible(id);
    co_await followUp;
}

} // namespace

void ScreenshotStore::startPhotosFollowUp(const QUuid &id)
{
    // The returned task is dropped on purpose: a QCoro task starts at once and carries on without
    // its handle. The caller neither waits for the follow-up nor learns its outcome.
    runPhotosFollowUp(QPointer<ScreenshotStore>(this), id);
}

// Answers true only for a row that was read from the database and is not a read-only share. A
// failed read, a missing row and a destroyed store all count as no.
QCoro::Task<bool> ScreenshotStore::sealCanBeRecorded(QUuid id)
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    std::optional<Screenshot> current;
    try {
        auto read = database->screenshot(id, std::nullopt);
        current = co_await read;
    } catch (...) {
        if (self)
            qCCritical(logger()).noquote()
                << QStringLiteral("commitSeal %1: row read failed: %2")
                       .arg(shortID(id), errorDescription(std::current_exception()));
        co_return false;
    }
    if (!self)
        co_return false;
    if (!current || current->isReadOnlyShare()) {
        qCWarning(logger()).noquote()
            << QStringLiteral("commitSeal %1: row missing or shared read-only, refusing seal")
                   .arg(shortID(id));
        co_return false;
    }
    co_return true;
}

// Call this only after the row and the loaded copy carry the change, since hook receivers may read
// either one.
void ScreenshotStore::announceContentChange(const QUuid &id, bool applyToPhotos)
{
    if (hooks.onUpdated)
        hooks.onUpdated(id);
    if (hooks.onNeedsReindex)
        hooks.onNeedsReindex(id);
    if (applyToPhotos)
        startPhotosFollowUp(id);
}

void ScreenshotStore::donateBlankSearchEntry(
    const QUuid &id, std::optional<int64_t> contentRevision, bool isPrivate)
{
    // Private screenshots get no entry at all, not even a blank one.
    if (!m_services.spotlightIndex || isPrivate)
        return;
    m_services.spotlightIndex->donate(
        { SearchIndexDonation { id, std::nullopt, std::nullopt, std::nullopt, contentRevision, false } });
}

// Commits in the order guard, files, row, loaded copy, search entry, thumbnails, hooks. The files
// come before the row, so a failed disk write leaves the row with its strokes and its old
// revision.
QCoro::Task<bool> ScreenshotStore::commitSeal(ScreenshotSealing::RenderedSeal seal, bool applyToPhotos)
{
    QPointer<ScreenshotStore> self(this);
    const QUuid id = seal.screenshotID;
    auto database = m_database;

    // Sealed files on disk for a row that cannot record them would leave the image changed
    // behind the row's back: refuse before writing anything.
    auto guard = sealCanBeRecorded(id);
    const bool recordable = co_await guard;
    if (!self || !recordable)
        co_return false;

    // The seal is captured by value because the detached work may outlast this coroutine's use of
    // it.
    QFuture<bool> diskWrite
        = runDetached(TaskPriority::utility, [seal] { return ScreenshotSealing::writeSeal(seal); });
    const bool written = co_await diskWrite;
    if (!self)
        co_return false;
    if (!written) {
        qCCritical(logger()).noquote()
            << QStringLiteral("commitSeal %1: bake rendered but the disk write failed, aborting save")
                   .arg(shortID(id));
        co_return false;
    }

    // One timestamp is taken for both the row and the loaded copy, so their editedAt values agree.
    const QDateTime when = clock().now();
    ContentReset reset;
    // The outer value is present and the inner one absent, which writes NULL: the strokes are now
    // part of the pixels and would otherwise be drawn a second time. Leaving the outer value
    // absent would keep them.
    reset.annotationsJSON = std::optional<QString>();
    reset.resetOriginalConfirmed = true;
    ContentResetWrite result;
    try {
        auto write = database->dbWriter().write(
            [id, when, reset](SqlConnection &db) { return writeContentReset(db, id, when, reset); });
        result = co_await write;
    } catch (...) {
        if (self)
            qCCritical(logger()).noquote()
                << QStringLiteral("commitSeal %1: bytes baked on disk but recording the row failed: %2")
                       .arg(shortID(id), errorDescription(std::current_exception()));
        co_return false;
    }
    // The row can vanish or lose its edit rights between the guard and this write; 0 changed rows
    // then stops the commit before memory or the search entry is touched.
    if (!self || result.changedRows < 1)
        co_return false;

    mutateLoadedScreenshot(
        id, [when, reset](Screenshot &s) { applyContentReset(s, when, reset, std::nullopt); });
    // A blank entry replaces the old pixels' searchable text until indexing donates anew.
    donateBlankSearchEntry(id, result.contentRevision.value_or(0), result.isPrivate);

    // Read again after the write, so the thumbnails are made from the row as it now stands. A row
    // that has gone skips only the thumbnails; the change is still announced.
    auto reread = screenshot(id);
    const std::optional<Screenshot> row = co_await reread;
    if (!self)
        co_return false;
    if (row) {
        if (const std::optional<QByteArray> primary = seal.primaryRenderedPNG()) {
            auto regenerate = FileStore::regenerateThumbnails(*row, *primary);
            co_await regenerate;
            if (!self)
                co_return true;
        }
    }
    announceContentChange(id, applyToPhotos);
    co_return true;
}

// Records a new size without touching any file. annotationsJSON stays absent in the reset, so the
// strokes survive, while text, tags and the other derived values are cleared as for any pixel
// change.
QCoro::Task<> ScreenshotStore::updateDimensions(QUuid id, int64_t width, int64_t height, bool applyToPhotos)
{
    QPointer<ScreenshotStore> self(this);
    const QDateTime when = clock().now();
    ContentReset reset;
    reset.size = std::make_pair(width, height);
    reset.resetOriginalConfirmed = true;
    ContentResetWrite result;
    try {
        auto write = m_database->dbWriter().write(
            [id, when, reset](SqlConnection &db) { return writeContentReset(db, id, when, reset); });
        result = co_await write;
    } catch (...) {
        if (self)
            qCCritical(logger()).noquote()
                << QStringLiteral("updateDimensions %1 write failed: %2")
                       .arg(shortID(id), errorDescription(std::current_exception()));
        co_return;
    }
    if (!self || result.changedRows < 1)
        co_return;
    mutateLoadedScreenshot(
        id, [when, reset](Screenshot &s) { applyContentReset(s, when, reset, std::nullopt); });
    announceContentChange(id, applyToPhotos);
}

namespace {

// For a sealed save: the staged base takes the edited base's place before the seal burns the
// strokes into it; the previous edited base waits in a hidden sibling. Returns that sibling's path
// (empty when there was none); nothing when the staged base could not be put in.
std::optional<QString> swapInStagedBase(const QString &staged, const QString &finalPath)
{
    // Staying in the same directory keeps the rename within one file system. For "shot.png" the
    // name is ".shot.png.tmp-" followed by 32 hex digits, fresh on each call so that two saves
    // cannot collide.
    const QString aside = QFileInfo(staged).absolutePath() + QStringLiteral("/.")
        + QFileInfo(finalPath).fileName() + QStringLiteral(".tmp-")
        + QUuid::createUuid().toString(QUuid::Id128);
    const bool hadOne = QFileInfo(finalPath).isFile() && !QFileInfo(finalPath).isSymLink();
    if (hadOne
        && ::rename(QFile::encodeName(finalPath).constData(), QFile::encodeName(aside).constData()) != 0)
        return std::nullopt;
    if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        // Puts the previous base back, so a failed swap leaves the final path as it was.
        if (hadOne)
            ::rename(QFile::encodeName(aside).constData(), QFile::encodeName(finalPath).constData());
        return std::nullopt;
    }
    // The path is unchanged but its content is not, so the cache has to be told.
    ThumbnailCache::fileReplaced(finalPath);
    return hadOne ? aside : QString();
}

// After the sealed save: keep the new base (drop the old one), or put the old one back.
void settleSwappedBase(const QString &aside, const QString &finalPath, bool saved)
{
    if (saved) {
        if (!aside.isEmpty())
            QFile::remove(aside);
        return;
    }
    // An empty path means there was no edited base before, so removing the new one restores that
    // state. Otherwise the rename puts the old base back over the new one.
    if (aside.isEmpty())
        QFile::remove(finalPath);
    else
        ::rename(QFile::encodeName(aside).constData(), QFile::encodeName(finalPath).constData());
    ThumbnailCache::fileReplaced(finalPath);
}

} // namespace

// Takes one of three routes. Empty strokes or a screenshot outside any share are written directly;
// strokes on a shared one are sealed if sealConfirmed is set; otherwise nothing is written and the
// result asks for confirmation.
QCoro::Task<ScreenshotStore::AnnotationSaveResult> ScreenshotStore::saveAnnotations(QUuid id,
    std::vector<Stroke> strokes, bool applyToPhotos, bool sealConfirmed, std::optional<QString> stagedBase)
{
    QPointer<ScreenshotStore> self(this);
    auto read = screenshot(id);
    const std::optional<Screenshot> row = co_await read;
    if (!self || !row) {
        if (stagedBase)
            EditedBaseFile::discard(*stagedBase);
        co_return AnnotationSaveResult::failed();
    }
    if (strokes.empty() || !row->isInShare()) {
        auto write = writeAnnotations(id, std::move(strokes), applyToPhotos, stagedBase);
        const bool saved = co_await write;
        co_return saved ? AnnotationSaveResult::saved() : AnnotationSaveResult::failed();
    }
    if (sealConfirmed) {
        std::optional<QString> aside;
        QString finalPath;
        if (stagedBase) {
            finalPath = row->originalPath ? EditedBaseFile::pathFor(*row->originalPath) : QString();
            if (!finalPath.isEmpty() && EditedBaseFile::isStagedSiblingOf(*stagedBase, finalPath))
                aside = swapInStagedBase(*stagedBase, finalPath);
            // Covers a row without an original path, a staged file that is not a sibling of the
            // final path, and a failed swap. An empty string does not land here: it means the swap
            // worked and there was no earlier base.
            if (!aside) {
                EditedBaseFile::discard(*stagedBase);
                co_return AnnotationSaveResult::failed();
            }
        }
        // Runs after the swap because the strokes must be burned into the new base; the result
        // then decides which base stays.
        auto update = updateAnnotations(id, *row, std::move(strokes), applyToPhotos);
        const bool saved = co_await update;
        if (aside)
            settleSwappedBase(*aside, finalPath, saved);
        co_return saved ? AnnotationSaveResult::saved() : AnnotationSaveResult::failed();
    }
    // The staged base is left in place here, so a repeated call with sealConfirmed can still use
    // it.
    co_return AnnotationSaveResult::needsSealConfirmation(row->isShared);
}

} // namespace tessaly
