/*
 * Draws strokes permanently into a screenshot's image files and keeps copies of the earlier bytes
 * so that this can be undone. renderSeal() does the reading and drawing in memory, and writeSeal()
 * then stores the backups before it replaces any image. restoreOriginal() puts the backups back,
 * and it finds them because both directions use candidateFiles() and backupFileName().
 * retireBackup() moves a backup folder aside under a second name. The two coroutines at the end
 * delete such retired folders, but only after the screenshot's database row passes
 * canDiscardRestoredBackup().
 */
#include "Persistence/ScreenshotSealing.h"

#include "Core/AtomicFile.h"
#include "Core/ErrorDescription.h"
#include "Core/Logging.h"
#include "Core/PathComponent.h"
#include "Core/PrivateFolder.h"
#include "Core/ThreadHop.h"
#include "Core/Uuid.h"
#include "Drawing/StrokeRenderer.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/FileReplacement.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/SqlChunks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>

#include <functional>
#include <iterator>
#include <span>

#include <sys/stat.h>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcSealing, "seal")

const QLoggingCategory &ScreenshotSealing::logger()
{
    return lcSealing();
}

namespace {

// Log lines name a screenshot by the first 8 characters of its UUID text.
QString shortID(const QUuid &id)
{
    return uuidText(id).left(8);
}

// The error text is filled in only when the file cannot be opened. An empty file gives an empty
// array, not an absent result.
std::optional<QByteArray> readAll(const QString &path, QString *error = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

// A directory itself, not a link to one: deletions in the backups root never follow a link.
bool isRealFolder(const QString &path)
{
    // lstat() describes the link itself where stat() would follow it, so a link to a directory
    // does not count as a folder here.
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Unlike QFileInfo::exists(), this also sees a link whose target is gone, so whatever occupies the
// path counts.
bool anythingAt(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Removes a folder and what is inside it; a link or file of that name is removed itself, never
// what it points at. Errors are ignored.
void removeTree(const QString &path)
{
    if (isRealFolder(path))
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

bool isRegularFile(const QString &path)
{
    // isFile() looks through a link at its target, so links have to be ruled out separately.
    const QFileInfo info(path);
    return info.exists() && info.isFile() && !info.isSymLink();
}

// The flattened PNG of one image file; absent when it cannot be read, decoded or flattened.
std::optional<QByteArray> flattenedFile(const QString &path, const std::vector<Stroke> &strokes)
{
    const std::optional<QByteArray> bytes = readAll(path);
    if (!bytes)
        return std::nullopt;
    const QImage image = QImage::fromData(*bytes);
    if (image.isNull())
        return std::nullopt;
    return StrokeRenderer::renderPNG(image, strokes);
}

} // namespace

// The stored path wins when a file is there. Otherwise the same file name is tried in the current
// originals folder, which covers a library that has moved. A name that is not a single path
// component is rejected before it is joined to that folder.
std::optional<QString> ScreenshotSealing::baseOriginalFile(const QString &storedPath)
{
    if (storedPath.isEmpty())
        return std::nullopt;
    if (isRegularFile(storedPath))
        return storedPath;
    const QString name = AppFileLocations::fileName(storedPath);
    if (!isSinglePathComponent(name))
        return std::nullopt;
    const QString relocated = AppFileLocations::originalURL(name);
    if (isRegularFile(relocated))
        return relocated;
    return std::nullopt;
}

// Up to two files are returned: the background edit and the original, each only if it is a regular
// file. Sealing has to cover both, since either one left out would still show what the strokes
// hide.
std::vector<QString> ScreenshotSealing::candidateFiles(const Screenshot &screenshot)
{
    std::vector<QString> files;
    if (!screenshot.originalPath || screenshot.originalPath->isEmpty())
        return files;
    // The variant first: it is the picture the library shows, so a seal's first image is that
    // picture with its background edit.
    const auto collect = [&files](const QString &original) {
        const QString variant = AppFileLocations::backgroundEditPath(original);
        if (isRegularFile(variant))
            files.push_back(variant);
        // The comparison keeps a file from being listed twice should its background edit path be
        // the path itself.
        if (isRegularFile(original) && original != variant)
            files.push_back(original);
    };
    collect(*screenshot.originalPath);
    // The current folder is searched only when neither file was found at the stored location. A
    // single hit there is enough to skip it, so the two locations are never mixed.
    if (files.empty()) {
        // A path stored before the library's folder moved: the same name in the current folder.
        const QString name = AppFileLocations::fileName(*screenshot.originalPath);
        if (isSinglePathComponent(name))
            collect(AppFileLocations::originalURL(name));
    }
    return files;
}

// The name depends on the role of the file, not on its own name. For a stored path "/old/a.png",
// the background edit beside it maps to "editedBase.png" and "/old/a.png" itself to
// "original.png". Sealing and restoring both rely on this mapping, so changing a name would cut
// existing backups off from their files.
QString ScreenshotSealing::backupFileName(const Screenshot &screenshot, const QString &candidate)
{
    if (screenshot.originalPath && !screenshot.originalPath->isEmpty()) {
        const QString stored = *screenshot.originalPath;
        const QString name = AppFileLocations::fileName(stored);
        // The variant beside the stored path, or beside its file in the current originals folder:
        // both are the edited base, and each candidate needs a backup of its own.
        if (candidate == AppFileLocations::backgroundEditPath(stored)
            || (isSinglePathComponent(name)
                && candidate == AppFileLocations::backgroundEditPath(AppFileLocations::originalURL(name))))
            return QStringLiteral("editedBase.png");
    }
    return QStringLiteral("original.png");
}

ScreenshotSealing::RenderOutcome ScreenshotSealing::renderSeal(
    const Screenshot &screenshot, const std::vector<Stroke> &strokes)
{
    using Kind = RenderOutcome::Kind;
    // Nothing to draw is reported apart from a failure, and it is decided before any path is
    // looked at, so a screenshot without an original also gives noop here.
    if (strokes.empty())
        return { Kind::noop, std::nullopt };
    const QString id = shortID(screenshot.id());
    if (!screenshot.originalPath) {
        qCCritical(lcSealing).noquote() << QStringLiteral("seal refused for %1: no originalPath").arg(id);
        return { Kind::failed, std::nullopt };
    }
    const std::vector<QString> files = candidateFiles(screenshot);
    const std::optional<QString> thumbnail = screenshot.thumbnailPath
        ? AppFileLocations::resolveThumbnailPath(*screenshot.thumbnailPath)
        : std::nullopt;
    if (files.empty()) {
        qCCritical(lcSealing).noquote() << QStringLiteral("seal refused for %1: original missing").arg(id);
        return { Kind::failed, std::nullopt };
    }
    // The normal thumbnail is required, because a seal that left it out would leave an unsealed
    // picture behind. The hi thumbnail further down is optional.
    if (!thumbnail) {
        qCCritical(lcSealing).noquote() << QStringLiteral("seal refused for %1: thumbnail missing").arg(id);
        return { Kind::failed, std::nullopt };
    }

    RenderedSeal seal;
    seal.screenshotID = screenshot.id();
    const QString backupFolder = AppFileLocations::backupDirectory(screenshot.id());
    // One candidate that cannot be read or flattened fails the whole seal. Nothing has been
    // written by then, so there is nothing to undo.
    for (const QString &file : files) {
        const std::optional<QByteArray> unsealed = readAll(file);
        const std::optional<QByteArray> sealed = flattenedFile(file, strokes);
        if (!unsealed || !sealed) {
            qCCritical(lcSealing).noquote()
                << QStringLiteral("seal composite unavailable for %1 (candidate %2)").arg(id, privateArg(file).marked());
            return { Kind::failed, std::nullopt };
        }
        seal.candidates.push_back({ file, *sealed });
        const QString name = backupFileName(screenshot, file);
        // A backup is planned only for a screenshot that is not shared with this user's library as
        // isShared, and only when none exists under that name. On a second seal the file already
        // contains the first strokes, so copying it again would replace the true original with a
        // sealed picture.
        if (!screenshot.isShared && !QFileInfo::exists(backupFolder + QLatin1Char('/') + name))
            seal.newBackups.push_back({ name, *unsealed });
    }
    const std::optional<QByteArray> sealedThumbnail = flattenedFile(*thumbnail, strokes);
    if (!sealedThumbnail) {
        qCCritical(lcSealing).noquote()
            << QStringLiteral("seal composite unavailable for %1 (thumbnail)").arg(id);
        return { Kind::failed, std::nullopt };
    }
    seal.thumbnailPath = *thumbnail;
    seal.thumbnailPNG = *sealedThumbnail;
    // A path that is absent or does not resolve leaves the hi thumbnail fields of the seal unset,
    // and writeSeal() then skips it.
    if (const std::optional<QString> hiThumb = screenshot.hiThumbPath
            ? AppFileLocations::resolveThumbnailPath(*screenshot.hiThumbPath)
            : std::nullopt) {
        // One that does not read is left to the commit, which makes it again from the sealed
        // original.
        if (const std::optional<QByteArray> sealedHiThumb = flattenedFile(*hiThumb, strokes)) {
            seal.hiThumbPath = *hiThumb;
            seal.hiThumbPNG = *sealedHiThumb;
        } else {
            qCWarning(lcSealing).noquote()
                << QStringLiteral("seal of %1 leaves its hi thumb to the commit").arg(id);
        }
    }
    return { Kind::rendered, std::move(seal) };
}

bool ScreenshotSealing::writeSeal(const RenderedSeal &seal)
{
    const QString folder = AppFileLocations::backupDirectory(seal.screenshotID);
    // This is noted before the folder may be created, so that undoing removes only a folder this
    // call made and leaves one from an earlier seal in place.
    const bool folderExisted = QFileInfo::exists(folder);
    std::vector<QString> writtenBackups;
    const auto undoBackups = [&] {
        for (const QString &path : writtenBackups)
            QFile::remove(path);
        if (!folderExisted)
            QDir().rmdir(folder); // only when empty
    };
    // Every failure after this point returns through here, so the new backups are removed and the
    // reason is logged in one place.
    const auto fail = [&](const QString &error) {
        undoBackups();
        qCCritical(lcSealing).noquote() << QStringLiteral("seal write failed: %1").arg(error);
        return false;
    };

    // The backups are the user's original images: their folders are private.
    if (!seal.newBackups.empty() && !PrivateFolder::ensure(folder).ok())
        return fail(QStringLiteral("could not create the backup folder"));
    for (const Backup &backup : seal.newBackups) {
        // The name is joined to the folder below, so it must be a single component that cannot
        // lead to another directory.
        if (!isSinglePathComponent(backup.filename))
            return fail(QStringLiteral("invalid backup name"));
        const QString path = folder + QLatin1Char('/') + backup.filename;
        if (QFileInfo::exists(path))
            continue; // an earlier seal's backup holds the true original
        const Result<void> written = AtomicFile::write(path, backup.data);
        if (!written)
            return fail(written.error().message);
        // A path is recorded only after its write succeeded. Backups that were already there are
        // skipped above and never enter the list, so undoBackups() cannot delete them.
        writtenBackups.push_back(path);
    }

    // The images are replaced only once the backups are on disk. In the other order, a failure in
    // between could leave sealed images with no copy of what they were. All files go to
    // replaceAll() in one call, thumbnails included.
    std::vector<std::pair<QString, QByteArray>> files;
    for (const SealedCandidate &candidate : seal.candidates)
        files.emplace_back(candidate.path, candidate.renderedPNG);
    files.emplace_back(seal.thumbnailPath, seal.thumbnailPNG);
    if (seal.hiThumbPath)
        files.emplace_back(*seal.hiThumbPath, seal.hiThumbPNG);
    if (const std::optional<QString> error = FileReplacement::replaceAll(files))
        return fail(*error);
    return true;
}

// Only the original and its background edit are written back; the thumbnails have no backup and
// are not touched. The backups stay where they are after a success, and moving them aside is the
// separate job of retireBackup().
bool ScreenshotSealing::restoreOriginal(const Screenshot &screenshot)
{
    if (!screenshot.originalPath || screenshot.originalPath->isEmpty())
        return false;
    const QString id = shortID(screenshot.id());
    const QString folder = AppFileLocations::backupDirectory(screenshot.id());
    std::vector<QString> candidates = candidateFiles(screenshot);
    // The sealed files are gone: the backup of the original goes back where the row says it is.
    if (candidates.empty())
        candidates.push_back(*screenshot.originalPath);
    // Every candidate is matched with its backup before any file is changed. If the background
    // edit has a backup and the original has none, the whole restore is refused instead of leaving
    // one picture restored and the other sealed.
    std::vector<std::pair<QString, QString>> pairs;
    for (const QString &file : candidates) {
        const QString backup = folder + QLatin1Char('/') + backupFileName(screenshot, file);
        if (!isRegularFile(backup)) {
            qCCritical(lcSealing).noquote()
                << QStringLiteral("restoreOriginal %1 refused: at least one candidate has no backup").arg(id);
            return false;
        }
        pairs.emplace_back(file, backup);
    }
    // All backups are read into memory first, so one that cannot be opened also stops the restore
    // before the first replacement.
    std::vector<std::pair<QString, QByteArray>> files;
    for (const auto &[file, backup] : pairs) {
        QString error;
        const std::optional<QByteArray> data = readAll(backup, &error);
        if (!data) {
            qCCritical(lcSealing).noquote() << QStringLiteral("restoreOriginal %1 failed: %2").arg(id, error);
            return false;
        }
        files.emplace_back(file, *data);
    }
    if (const std::optional<QString> error = FileReplacement::replaceAll(files)) {
        qCCritical(lcSealing).noquote() << QStringLiteral("restoreOriginal %1 failed: %2").arg(id, *error);
        return false;
    }
    return true;
}

bool ScreenshotSealing::retireBackup(const QUuid &screenshotId)
{
    const QString folder = AppFileLocations::backupDirectory(screenshotId);
    // Having no backup folder returns false without a log line, since there is nothing to retire.
    // A failed move further down returns false as well but is logged.
    if (!isRealFolder(folder))
        return false;
    const QString retired = AppFileLocations::restoreStagingDirectory(screenshotId);
    // A folder left from an earlier restore has to go first, because the rename does not replace a
    // folder that still has content.
    removeTree(retired);
    if (!QDir().rename(folder, retired)) {
        qCCritical(lcSealing).noquote() << QStringLiteral("retire backup %1 failed: %2")
                                               .arg(shortID(screenshotId),
                                                   QStringLiteral("the folder could not be moved"));
        return false;
    }
    return true;
}

// Both places are cleared, the active backup and the retired one, whatever state the screenshot is
// in. After this restoreOriginal() has nothing to work from.
void ScreenshotSealing::removeBackups(const QUuid &screenshotId)
{
    removeTree(AppFileLocations::backupDirectory(screenshotId));
    removeTree(AppFileLocations::restoreStagingDirectory(screenshotId));
}

bool ScreenshotSealing::needsSeal(const Screenshot &screenshot)
{
    return screenshot.isShared || screenshot.sharedOut;
}

// The retired copy may go only when the server has the original, the screenshot is shared in
// neither direction, and no active backup exists. Anything at the backup path, even a file or a
// link, blocks the removal.
bool ScreenshotSealing::canDiscardRestoredBackup(const Screenshot &screenshot)
{
    return screenshot.originalConfirmedOnServer && !screenshot.isShared && !screenshot.sharedOut
        && !anythingAt(AppFileLocations::backupDirectory(screenshot.id()));
}

QCoro::Task<> ScreenshotSealing::discardRestoredBackups(QStringList ids, std::shared_ptr<AppDatabase> database)
{
    if (ids.isEmpty() || !database)
        co_return;
    // Only canonical UUID texts with a retired folder of their own go on: the stems come from
    // the folder listing and the names from the server, so neither is trusted as a path.
    std::function<QStringList()> filtering = [ids] {
        QStringList kept;
        QSet<QString> seen;
        for (const QString &text : ids) {
            const std::optional<QUuid> id = parseUuid(text);
            if (!id)
                continue;
            const QString canonical = uuidText(*id);
            if (!seen.contains(canonical) && isRealFolder(AppFileLocations::restoreStagingDirectory(*id))) {
                seen.insert(canonical);
                kept.append(canonical);
            }
        }
        return kept;
    };
    auto filteringTask = hopAndReturn(hopToPool(), std::move(filtering));
    // A hop that delivers no result is treated like an empty list, which ends the work without
    // deleting anything.
    const QStringList kept = (co_await filteringTask).value_or(QStringList());
    if (kept.isEmpty())
        co_return;

    std::vector<Screenshot> rows;
    try {
        // An id without a row brings back no record, so its retired folder is kept.
        auto reading = database->dbWriter().read([names = std::vector<QString>(kept.begin(), kept.end())](
                                                     SqlConnection &db) {
            std::vector<Screenshot> found;
            forEachSqlChunk(names, [&](std::span<const QString> chunk) {
                // The text starts with one placeholder and adds one for each further id, so a
                // chunk of three gives "?,?,?". The ids are bound as values and are not written
                // into the SQL.
                QString placeholders = QStringLiteral("?");
                for (size_t i = 1; i < chunk.size(); ++i)
                    placeholders += QStringLiteral(",?");
                SqlStatement statement = db.prepare(
                    QStringLiteral("SELECT * FROM screenshot WHERE id IN (") + placeholders + QStringLiteral(")"));
                statement.bindRange(1, chunk);
                std::vector<Screenshot> chunkRows = ScreenshotRow::fetchAll(statement);
                found.insert(found.end(), std::make_move_iterator(chunkRows.begin()),
                    std::make_move_iterator(chunkRows.end()));
            });
            return found;
        });
        rows = co_await reading;
    } catch (...) {
        // A failed read or a malformed row abandons the whole pass. No folder has been deleted at
        // this point, so a later call can try again.
        qCCritical(lcSealing).noquote() << QStringLiteral("restored backup check failed: %1")
                                               .arg(describeError(std::current_exception()));
        co_return;
    }

    // The condition is tested for each row right before its removal, so the look at the backup
    // folder happens on the pool together with the deletion.
    std::function<bool()> discarding = [rows = std::move(rows)] {
        for (const Screenshot &row : rows) {
            if (canDiscardRestoredBackup(row))
                removeTree(AppFileLocations::restoreStagingDirectory(row.id()));
        }
        return true;
    };
    auto discardingTask = hopAndReturn(hopToPool(), std::move(discarding));
    co_await discardingTask;
}

// Finds the ids by listing the backups root instead of asking the database, so retired folders
// left from earlier runs are picked up too. The decision to delete stays with
// discardRestoredBackups().
QCoro::Task<> ScreenshotSealing::sweepRestoredBackups(std::shared_ptr<AppDatabase> database)
{
    std::function<QStringList()> listing = [] {
        QStringList stems;
        const QString suffix = AppFileLocations::restoredSuffix();
        // An unreadable or missing root lists nothing.
        const QStringList names = QDir(AppFileLocations::backupsDirectory())
                                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString &name : names) {
            // Cutting off the suffix leaves the id text. Active backup folders lack the suffix and
            // are passed over, and a stem that is no UUID is dropped by the filter in
            // discardRestoredBackups().
            if (name.endsWith(suffix))
                stems.append(name.left(name.size() - suffix.size()));
        }
        return stems;
    };
    auto listingTask = hopAndReturn(hopToPool(), std::move(listing));
    const QStringList stems = (co_await listingTask).value_or(QStringList());
    auto discarding = discardRestoredBackups(stems, std::move(database));
    co_await discarding;
}

} // namespace tessaly
