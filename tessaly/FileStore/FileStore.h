#pragma once

#include "VisionTypes/Screenshot.h"
#include "tessaly/FileStore/ImageSource.h"
#include "tessaly/FileStore/IngestStore.h"
#include "tessaly/FileStore/IngestedScreenshot.h"
#include "tessaly/FileStore/KeyedTurns.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <QLoggingCategory>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tessaly {

class AppDatabase;
class Clock;
class FreeSpaceProbe;
struct LibraryFileIdentity;
class OwnedFolder;
class SqlConnection;

// The image files of the library: one original per screenshot in the originals folder and two
// JPEG thumbnails in the thumbs folder, all named after the screenshot's base name
// ("Tessaly_<yyyyMMdd_HHmmss>_<UUID>"):
//
//   original            originals/<base>.png      the incoming bytes unchanged, whatever format
//   display thumbnail   thumbs/<base>.jpg         at most 1200 px, JPEG quality 70
//   hi thumb            thumbs/<base>-hi.jpg      at most 800 px, JPEG quality 85
//
// Every file that readers may open while it changes is written to a hidden sibling
// ("." + name + ".tmp-" + UUID) and renamed into place, so readers see the old file or the whole
// new one. One instance, shared(), serves the process; tests make their own.
class FileStore {
public:
    enum class IngestOutcome {
        inserted, // a new row, or new content for a known row
        duplicate, // the content is already in the library (or a repeat of a known source file)
        failed, // nothing usable was stored
    };

    // What writeOriginalAndThumbnails() did. thumbnailWritten is absent when the original could
    // not be written (nothing else was tried then).
    struct FileWrites {
        std::optional<bool> thumbnailWritten;
        std::optional<bool> hiThumbWritten;
        std::optional<QByteArray> hiThumbData;
    };
    // What writeThumbnailDerivingHiThumb() did; hiThumbData is an encoded hi thumb not yet on disk.
    struct ThumbnailWrites {
        bool thumbnailWritten = false;
        bool hiThumbWritten = false;
        std::optional<QByteArray> hiThumbData;
    };
    // The six messages of a scaled JPEG writer, each with one "%1": the destination's file name.
    struct Messages {
        QString atomicReplaceFailed;
        QString finalizeFailed;
        QString generationFailed;
        QString invalidDimensions;
        QString missingProperties;
        QString nilSource;
        static Messages thumbnail();
        static Messages hiThumb();
    };

    static constexpr int thumbnailMaxPixelSize = 1200;
    static constexpr int thumbnailQuality = 70;
    static constexpr int hiThumbMaxPixelSize = 800;
    static constexpr int hiThumbQuality = 85;
    static constexpr int64_t minimumFreeBytes = 524'288'000;
    static constexpr int keptThumbnails = 1000;
    // Files in the two folders that no row names are removed at open only once they are older
    // than this: an ingest writes its files before its row, and one may be under way in
    // another process of the user.
    static constexpr std::chrono::hours unreferencedFileAge { 1 };
    // The folder beside the originals folder that receives, in a dated subfolder, the files no
    // row names when the database may not be the one they were written with.
    static constexpr const char *setAsideFolderName = "Recovered";

    // What tidyAfterOpen() did.
    struct Tidying {
        int rolledForward = 0; // interrupted in-place updates whose new files were put in place
        int rolledBack = 0; // interrupted in-place updates whose staged files were removed
        int swept = 0; // unreferenced files removed
        int setAside = 0; // unreferenced files moved into setAsideFolder
        int notSetAside = 0; // unreferenced files that could not be moved and stayed in place
        QString setAsideFolder; // the dated folder that received them; empty when none was needed
        friend bool operator==(const Tidying &, const Tidying &) = default;
    };

    // The library's folders (AppFileLocations), created when missing.
    FileStore();
    // Explicit folders and free-space probe (statvfs when none is given); creates the folders.
    FileStore(
        QString thumbsDirectory, QString originalsDirectory, std::shared_ptr<FreeSpaceProbe> freeSpace = {});
    ~FileStore();
    FileStore(const FileStore &) = delete;
    FileStore &operator=(const FileStore &) = delete;

    // The process-wide instance, made on first use.
    static FileStore &shared();
    // "halvrn7.tessaly.FileStore".
    static const QLoggingCategory &logger();

    // Called after every ingest that stored new content, on the ingest's thread; set once at
    // start-up, before the first ingest. The composition root queues the screenshot for indexing.
    std::function<void(const Screenshot &, const QByteArray &)> onIngested;
    // Removes a screenshot's sealing backups; by default its backup folder and restore-staging
    // folder below the library's "Backups" folder.
    std::function<void(const QUuid &)> removeBackups;

    const QString &thumbsURL() const { return m_thumbsURL; }
    const QString &originalsURL() const { return m_originalsURL; }
    // Ingests since launch that wrote a new row.
    int ingestCount() const;

    // ---- naming and look-ups ----
    // The local time of `date` as "yyyyMMdd_HHmmss".
    static QString timestampString(const QDateTime &date);
    // "Tessaly_" + timestampString(createdAt) + "_" + the id's upper-case text.
    static QString baseFileName(const QDateTime &createdAt, const QUuid &id);
    // The row with the digest, trashed rows included. Run inside a read; throws SqlError.
    static std::optional<Screenshot> fetchScreenshot(const QByteArray &sha256, SqlConnection &db);
    // The first live row with the source-local id. Run inside a read; throws SqlError.
    static std::optional<Screenshot> fetchLiveScreenshot(const QString &sourceLocalId, SqlConnection &db);

    // The digest the row with the id holds; absent when there is no such row. Run inside a read;
    // throws SqlError.
    static std::optional<QByteArray> fetchDigest(const QUuid &id, SqlConnection &db);

    // ---- ingest ----
    // The one road by which new image bytes become a screenshot. Call on the store's thread
    // (it needs an event loop); hashing and file work run on worker threads. Never throws.
    QCoro::Task<IngestOutcome> ingest(
        IngestedScreenshot input, Screenshot::Source source, IngestStore &store);
    // The id and the original's path a new screenshot taken at `createdAt` gets, for a source
    // that writes the original itself with writeOriginal() (IngestedScreenshot::originalInFlight)
    // before it hands the screenshot to ingest(). Nullopt when the library's folders may not be
    // written. Nothing is written here.
    struct ReservedOriginal {
        QUuid id;
        QString path;
    };
    std::optional<ReservedOriginal> reserveOriginal(const QDateTime &createdAt) const;
    // Writes an original atomically and flushed to disk, logging a failure (blocking; any thread).
    static bool writeOriginal(const QByteArray &data, const QString &originalPath);
    // Writes the original and the thumbnails (blocking; any thread). A new screenshot gets the
    // display thumbnail and an encoded hi thumb to write later; `inPlace` writes both thumbnails,
    // with the known row's annotations (`strokes`, `annotationsUnreadable`) burnt in as
    // renderDisplayPictures() does.
    // `decoded`, when not null, is the picture `data` encodes; the thumbnails are scaled from it.
    // The thumbnail of a picture in memory, scaled and encoded as the ingest would make it, for a
    // source that can make it beside its own encoding (IngestedScreenshot::thumbnailImage and
    // thumbnailJpeg). Empty when the picture is null or the encoder fails. Any thread.
    struct PreparedThumbnail {
        QImage image;
        QByteArray jpeg;
    };
    static PreparedThumbnail prepareThumbnail(const QImage &decoded);
    static FileWrites writeOriginalAndThumbnails(const QByteArray &data, const QString &originalPath,
        const QString &thumbnailPath, const QString &hiThumbPath, bool inPlace, const QImage &decoded = {},
        const std::optional<std::vector<Stroke>> &strokes = std::nullopt, bool annotationsUnreadable = false);
    // Resolves when every hi thumb completion (and other tracked work) pending at the call has
    // ended. Any number of callers may wait at once; each waits for all of it.
    QCoro::Task<> waitForBackgroundWork();
    // Whether any tracked work (see waitForBackgroundWork()) has not ended yet.
    bool hasBackgroundWork();
    // Keeps the task running to its end in the background; waitForBackgroundWork() waits for it.
    void trackBackgroundWork(QCoro::Task<> task);
    // Counts the caller's work as pending until the returned handle goes, whichever way the
    // caller ends: waitForBackgroundWork() then also waits for an ingest that is still under way,
    // so whoever tears the file store down does not leave one to resume against freed members.
    [[nodiscard]] std::shared_ptr<void> markWorkInFlight();

    // ---- open ----
    // Run once at start-up, after the database is migrated and before the first ingest. First it
    // asks whether the database has been the files' own since the last open: whether it holds
    // the same LibraryFileIdentity as the marker beside the originals.
    //
    // When it has, it finishes in-place updates that a crash interrupted between their row
    // commit and their file renames (from their journals: the new files go in place when the
    // row holds the new content, and are removed when it does not), then removes the files of
    // the thumbs and originals folders that no row names and that are older than
    // unreferencedFileAge by the clock (crash leftovers).
    //
    // When it has not (a database erased by its migration, new, empty, or restored from an
    // older copy), the files no row names may be screenshots whose rows live elsewhere: only
    // updates whose row holds the new content are finished, and every other file no row names,
    // whatever its age, is moved into a new dated folder below setAsideFolderName (0700),
    // logged at warning level. Nothing is deleted.
    //
    // Then the identity moves on one generation (a new one when the two did not agree), in the
    // database first and in the marker second, unless a file could not be moved aside. Never
    // follows a link and never acts outside those folders. Off the calling thread; never
    // throws (a failed read leaves the files for the next open).
    QCoro::Task<Tidying> tidyAfterOpen(std::shared_ptr<AppDatabase> database, Clock &clock);

    // ---- thumbnails (blocking; any thread; never throw: failures are logged) ----
    static bool writeThumbnail(const std::optional<ImageSource> &source, const QString &path);
    static bool writeHiThumb(const std::optional<ImageSource> &source, const QString &path);
    static bool writeScaledJPEG(const std::optional<ImageSource> &source, const QString &path,
        int maxPixelSize, int quality, const Messages &messages);
    static ThumbnailWrites writeThumbnailDerivingHiThumb(
        const std::optional<ImageSource> &source, const QString &thumbnailPath, const QString &hiThumbPath);
    static bool writeJPEG(const QImage &image, const QString &path, int quality);
    static std::optional<QByteArray> encodeHiThumb(
        const QImage &image, int maxPixelSize = hiThumbMaxPixelSize, int quality = hiThumbQuality);
    // The hidden sibling "." + name + ".tmp-" + new UUID in the destination's folder.
    static QString temporaryURL(const QString &destination);
    // Puts the finished temporary file in the destination's place; false (and the temporary file
    // removed) on failure.
    static bool atomicallyReplace(const QString &destination, const QString &temporary);
    // Puts a pending hi thumb on disk (unless alreadyOnDisk), records its file name in the row and
    // its full path in the loaded copies. Call on the store's thread; a store destroyed meanwhile
    // is no longer touched.
    static QCoro::Task<> completeHiThumb(
        std::optional<QByteArray> data, QString path, QUuid id, IngestStore &store, bool alreadyOnDisk);
    // completeHiThumb() for a hi thumb still to be encoded from `thumbnail` (off this thread).
    static QCoro::Task<> completeHiThumbFrom(QImage thumbnail, QString path, QUuid id, IngestStore &store);
    // Puts an encoded thumbnail at path (temporary name, then rename); false, logged, on failure.
    static bool writeThumbnailFile(const QByteArray &jpeg, const QString &path);
    // Sets "hiThumbPath" to the file's name on the row. Run inside a write; throws SqlError.
    static int patchHiThumbPath(SqlConnection &db, const QUuid &id, const QString &path);

    // ---- the display pictures ----
    // The display thumbnail and the hi thumb of a screenshot's image bytes under its annotations,
    // as every writer of them makes them: the picture DisplayPicture gives (every stroke burnt in
    // once a redaction is among them) at the image's full size, then scaled and encoded. Absent
    // when the bytes do not decode or the annotations cannot be trusted. Blocking; any thread.
    struct RenderedPictures {
        QByteArray thumbnail; // at most thumbnailMaxPixelSize, quality thumbnailQuality
        QByteArray hiThumb; // at most hiThumbMaxPixelSize, quality hiThumbQuality
    };
    static std::optional<RenderedPictures> renderDisplayPictures(const QByteArray &imageData,
        const std::optional<std::vector<Stroke>> &strokes, bool annotationsUnreadable,
        const QImage &decoded = {});
    // The same picture burnt onto one of the screenshot's own pictures (for when its original
    // cannot be read), re-encoded at that picture's size and quality. Absent as above.
    static std::optional<QByteArray> reburnPicture(
        const QString &path, const std::vector<Stroke> &strokes, int maxPixelSize, int quality);

    // ---- an annotation edit's pictures ----
    // One picture of an annotation edit: made for the edit's annotations under a hidden staging
    // name before the row commits, and renamed over the screenshot's own inside the row's write,
    // the old one kept under a hidden name until the commit is certain.
    struct EditPicture {
        QString staged;
        QString finalPath;
        QString aside; // where the old picture waits; its name is taken only when there was one
        bool hadPicture = false;
    };
    // Everything an annotation edit puts in place: the editor's new edited base (renamed after
    // the commit) and the pictures.
    struct EditFiles {
        QUuid rowId;
        std::optional<QString> stagedBase;
        QString finalBase;
        std::vector<EditPicture> pictures;
    };
    // Writes the pictures of the row's thumbnail and hi thumb (those it names) for `strokes`
    // from the image bytes (the original, or the edited base), flushed, under staging names;
    // with no image, from the row's own pictures with the strokes burnt on. None when they
    // cannot be made (nothing is left behind then). Blocking; any thread. `onStaged`, when given,
    // is called after each picture is written (a seam for the tests of an interrupted save).
    static std::optional<std::vector<EditPicture>> stageEditPictures(const Screenshot &row,
        const std::vector<Stroke> &strokes, const std::optional<QByteArray> &image,
        const std::function<void(const QString &)> &onStaged = {});
    // Inside the row's write: each old picture under its aside name, each new one in place, the
    // folder synced. False (everything put back) when a rename fails.
    static bool putEditPicturesInPlace(const std::vector<EditPicture> &pictures);
    // Journals the edit before its row commits, so that an edit interrupted anywhere from here
    // to completeEdit() is settled at the next open: forward when the row holds the edit's
    // annotations (`annotationsDigest`), otherwise back, the old pictures returning in place of
    // any new one already renamed. False when none was written.
    bool journalEdit(
        const EditFiles &edit, const QByteArray &contentSha256, const QByteArray &annotationsDigest) const;
    // After the row's write: forward puts the base in place and drops the old pictures; back
    // returns the old pictures and removes what was staged. Then the edit's journal goes.
    void completeEdit(const EditFiles &edit, bool forward) const;
    // The same for a store that has no file store to journal with.
    static void completeEditWithoutJournal(const EditFiles &edit, bool forward);

    // ---- regeneration, deletion, eviction ----
    // Rewrites the display thumbnail and, when there is one, the hi thumb of the screenshot from
    // new image bytes, under the same names, with the screenshot's annotations burnt in as
    // renderDisplayPictures() does. Changes no row or loaded copy.
    static QCoro::Task<> regenerateThumbnails(Screenshot screenshot, QByteArray data);
    // Removes the screenshot's original, thumbnails and background-edited variant (regular files
    // directly inside this store's folders only, never a folder or a link, and nothing when a
    // folder is a link), then its backups.
    void deleteFiles(const Screenshot &screenshot) const;
    // When the thumbs folder's volume runs short of space, evicts the oldest thumbnails.
    QCoro::Task<> relieveDiskPressure();
    // Removes the oldest visible regular files of `folder` while the available space is below
    // minimumFree, keeping the newest keepNewest; re-reads the space every 50 removals. Returns
    // the number of removals attempted. A folder that is a link or not the user's is left
    // alone. Blocking; any thread.
    static int evictOldThumbnails(
        const QString &folder, int64_t minimumFree, int keepNewest, FreeSpaceProbe &freeSpace);

    // ---- an edit's staged edited base ----
    // Journals an edit's staged edited base before its row commits, so that an edit interrupted
    // between the commit and the rename is finished at the next open: forward when the row holds
    // the edit's annotations (`annotationsDigest`, see annotationsDigest()), dropped otherwise.
    // Only a base in the originals folder can be journalled; false when none was written.
    bool journalStagedEdit(const QUuid &rowId, const QByteArray &contentSha256,
        const QByteArray &annotationsDigest, const QString &staged, const QString &finalPath) const;
    // Puts the staged base in place (forward) or removes it, then drops the edit's journal.
    void completeStagedEdit(
        const QUuid &rowId, const QString &staged, const QString &finalPath, bool forward) const;
    // The digest a journal keeps of a row's stored annotations text (NULL counts as empty).
    static QByteArray annotationsDigest(const std::optional<QString> &annotationsJSON);

    // Whether a file name is that of an in-place update's journal (kept in the originals folder).
    static bool isJournalName(const QString &name);
    // Whether a file name is that of the library's identity marker (kept in the originals folder).
    static bool isMarkerName(const QString &name);

private:
    struct IngestPlan;
    struct StagedFile {
        bool inOriginals = false; // else in the thumbs folder
        QString stagedPath; // hidden temporary sibling of finalPath
        QString finalPath;
        // An edit's picture, renamed in place before its row commits: the hidden sibling the
        // old file waits under (empty when there was none), which a rollback puts back.
        std::optional<QString> asidePath;
    };
    // What an in-place update is about to do, written before its row commits.
    struct Journal {
        QUuid rowId;
        QByteArray sha256; // the new content's digest
        // An edit's journal: the digest of the annotations its row commits with (else empty).
        QByteArray annotationsDigest;
        std::vector<StagedFile> files;
    };
    void prepareFolders();
    bool foldersUsable(const QString &baseName) const;
    // The same check, silent: the ingest that follows says why it refuses.
    bool foldersAreOurs() const;
    QCoro::Task<IngestOutcome> ingestPlanned(IngestedScreenshot input, Screenshot::Source source,
        IngestStore &store, std::shared_ptr<bool> originalTaken);
    QCoro::Task<IngestOutcome> ingestInPlace(IngestPlan plan, IngestStore &store);
    QCoro::Task<IngestOutcome> ingestNewRow(IngestPlan plan, IngestStore &store);
    void nameNewRowFiles(IngestPlan &plan) const;
    // Bytes the library holds already: their row comes back when it is in the Trash.
    static QCoro::Task<> restoreIfTrashed(std::optional<Screenshot> existing, IngestStore &store);
    QString journalPath(const QUuid &rowId) const;
    bool writeJournal(const Journal &journal) const;
    void applyStagedFiles(const Journal &journal, bool forward) const;
    static void settleEditPicture(const OwnedFolder &folder, const StagedFile &file, bool forward);
    static void settleEditPictures(const std::vector<EditPicture> &pictures, bool forward);
    std::vector<Journal> readJournals() const;
    int sweepUnreferenced(const QSet<QString> &referenced, const QDateTime &olderThan) const;
    void setAsideUnreferenced(const QSet<QString> &referenced, const QDateTime &now, Tidying &result) const;
    QCoro::Task<bool> advanceIdentity(std::shared_ptr<AppDatabase> database, LibraryFileIdentity identity);
    void announceNewContent(IngestStore &store, const Screenshot &known,
        const IngestStore::ContentReplacement &replacement, const QByteArray &data) const;
    QString fileInFolder(
        const QString &folder, const std::optional<QString> &storedPath, const QString &fallbackName) const;
    bool removeOwnedFile(const QString &path) const;

    QString m_thumbsURL;
    QString m_originalsURL;
    std::shared_ptr<FreeSpaceProbe> m_freeSpace;
    mutable std::mutex m_ingestCountLock;
    int m_ingestCount = 0;
    KeyedTurns m_inPlaceTurns;
    struct Background {
        QCoro::Task<> task;
        QFuture<void> done;
    };
    std::mutex m_backgroundLock;
    std::vector<Background> m_background;
};

} // namespace tessaly
