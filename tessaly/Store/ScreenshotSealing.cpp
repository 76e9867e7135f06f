/*
 * Burns strokes into the image files of a screenshot and can put the unsealed bytes back from
 * backups. Sealing has two halves: renderSeal reads and composites everything in memory without
 * writing, and writeSeal then stores the missing backups and replaces the files. restoreOriginals
 * goes the other way, from the backup folder to the same candidate files. Backups are matched to
 * files by file name alone, inside one folder per screenshot. retireBackup moves that folder
 * aside, and removeBackups deletes both the folder and the one moved aside.
 */
#include "tessaly/Store/ScreenshotSealing.h"

#include "Core/AtomicFile.h"
#include "Core/Logging.h"
#include "Core/PathComponent.h"
#include "Core/PrivateFolder.h"
#include "Drawing/StrokeRenderer.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcSealing, "sealing")

const QLoggingCategory &ScreenshotSealing::logger()
{
    return lcSealing();
}

namespace {

// An empty file gives an empty array, not std::nullopt; the error text is filled in only when the
// file cannot be opened.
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

bool isRegularFile(const QString &path)
{
    const QFileInfo info(path);
    // isFile() follows symbolic links, so a link to a regular file would pass without the separate
    // isSymLink() test.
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

// Tries the stored path as it is, then the same file name in the present originals folder. A row
// that stores an old folder therefore still finds its image after the library has moved, as long
// as the name is unchanged.
std::optional<QString> ScreenshotSealing::baseOriginalFile(const QString &storedPath)
{
    if (storedPath.isEmpty())
        return std::nullopt;
    if (isRegularFile(storedPath))
        return storedPath;
    const QString name = AppFileLocations::fileName(storedPath);
    // The name is about to be joined to a folder, so anything that is not one plain path component
    // is turned down first.
    if (!isSinglePathComponent(name))
        return std::nullopt;
    const QString relocated = AppFileLocations::originalURL(name);
    if (isRegularFile(relocated))
        return relocated;
    return std::nullopt;
}

// Lists the files that a seal must cover and a restore must bring back: the original first, then
// its background-edit variant if there is one. The list is empty when the original cannot be
// found, even if a variant exists. renderSeal and restoreOriginals both use it, so a new kind of
// file added here takes part in both.
std::vector<QString> ScreenshotSealing::candidateFiles(const Screenshot &screenshot)
{
    std::vector<QString> files;
    if (!screenshot.originalPath)
        return files;
    const std::optional<QString> original = baseOriginalFile(*screenshot.originalPath);
    if (!original)
        return files;
    files.push_back(*original);
    const QString variant = AppFileLocations::backgroundEditPath(*original);
    if (isRegularFile(variant))
        files.push_back(variant);
    return files;
}

ScreenshotSealing::RenderOutcome ScreenshotSealing::renderSeal(
    const Screenshot &screenshot, const std::vector<Stroke> &strokes)
{
    using Kind = RenderOutcome::Kind;
    // Nothing to draw is reported as noop, not as a failure, and before any file is looked up.
    if (strokes.empty())
        return { Kind::noop, std::nullopt };
    const QString id = ScreenshotStore::shortID(screenshot.id());
    if (!screenshot.originalPath) {
        qCCritical(lcSealing).noquote() << QStringLiteral("renderSeal %1: no original path").arg(id);
        return { Kind::failed, std::nullopt };
    }
    const std::vector<QString> files = candidateFiles(screenshot);
    const std::optional<QString> thumbnail = screenshot.thumbnailPath
        ? AppFileLocations::resolveThumbnailPath(*screenshot.thumbnailPath)
        : std::nullopt;
    if (files.empty() || !thumbnail) {
        qCCritical(lcSealing).noquote()
            << QStringLiteral("renderSeal %1: original or thumbnail file missing").arg(id);
        return { Kind::failed, std::nullopt };
    }

    RenderedSeal seal;
    seal.screenshotID = screenshot.id();
    const QString backupFolder = AppFileLocations::backupDirectory(screenshot.id());
    for (const QString &file : files) {
        // These are the raw file bytes meant for the backup; the sealed version is a newly encoded
        // PNG, from which they could not be recovered.
        const std::optional<QByteArray> unsealed = readAll(file);
        const std::optional<QByteArray> sealed = flattenedFile(file, strokes);
        if (!unsealed || !sealed) {
            qCCritical(lcSealing).noquote() << QStringLiteral("renderSeal %1: compositing failed for %2")
                                                   .arg(id, AppFileLocations::fileName(file));
            return { Kind::failed, std::nullopt };
        }
        seal.candidates.push_back({ file, *sealed });
        const QString name = AppFileLocations::fileName(file);
        // When a backup of this name exists, the file on disk may already carry an earlier seal.
        // Its bytes must not be taken for the original, so only a missing backup is queued.
        if (!QFileInfo::exists(backupFolder + QLatin1Char('/') + name))
            seal.newBackups.push_back({ name, *unsealed });
    }
    // The thumbnail is sealed like the other files but gets no backup, so restoreOriginals does
    // not bring it back.
    const std::optional<QByteArray> sealedThumbnail = flattenedFile(*thumbnail, strokes);
    if (!sealedThumbnail) {
        qCCritical(lcSealing).noquote()
            << QStringLiteral("renderSeal %1: compositing failed for the thumbnail").arg(id);
        return { Kind::failed, std::nullopt };
    }
    seal.thumbnailPath = *thumbnail;
    seal.thumbnailPNG = *sealedThumbnail;
    return { Kind::rendered, std::move(seal) };
}

// Returns std::nullopt on success and an error text otherwise. All new contents are first written
// to temporary files, and the first destination is touched only when every one of them is
// complete. A full disk during that stage therefore leaves the destinations as they were.
std::optional<QString> ScreenshotSealing::replaceAll(const std::vector<std::pair<QString, QByteArray>> &files)
{
    std::vector<std::pair<QString, QString>> staged; // destination, temporary
    const auto discardStaged = [&staged] {
        for (const auto &entry : staged)
            QFile::remove(entry.second);
    };
    for (const auto &[destination, bytes] : files) {
        const QString temporary = FileStore::temporaryURL(destination);
        QFile file(temporary);
        // NewOnly makes the open fail if the temporary name is already taken. That file is not in
        // the staged list yet, so discardStaged leaves it alone.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const QString error
                = QStringLiteral("%1: %2").arg(AppFileLocations::fileName(destination), file.errorString());
            discardStaged();
            return error;
        }
        // Recorded before the write, so that a partly written temporary is also removed when the
        // write fails.
        staged.emplace_back(destination, temporary);
        // The explicit flush brings out errors of buffered data, which close() would ignore.
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            // The text is built before close(), which clears the file's error string.
            const QString error
                = QStringLiteral("%1: %2").arg(AppFileLocations::fileName(destination), file.errorString());
            file.close();
            discardStaged();
            return error;
        }
        file.close();
    }
    for (size_t i = 0; i < staged.size(); ++i) {
        if (!FileStore::atomicallyReplace(staged[i].first, staged[i].second)) {
            for (size_t j = i + 1; j < staged.size(); ++j)
                QFile::remove(staged[j].second);
            return QStringLiteral("%1: could not be replaced")
                .arg(AppFileLocations::fileName(staged[i].first));
        }
    }
    return std::nullopt;
}

// Writes the backups before it replaces any image, so the unsealed bytes are on disk before the
// first file is overwritten. With no new backups the folder is not created.
bool ScreenshotSealing::writeSeal(const RenderedSeal &seal)
{
    const QString folder = AppFileLocations::backupDirectory(seal.screenshotID);
    const bool folderExisted = QFileInfo::exists(folder);
    std::vector<QString> writtenBackups;
    const auto undoBackups = [&] {
        for (const QString &path : writtenBackups)
            QFile::remove(path);
        if (!folderExisted)
            QDir().rmdir(folder); // only when empty
    };
    const auto fail = [&](const QString &error) {
        undoBackups();
        qCCritical(lcSealing).noquote() << QStringLiteral("seal write failed: %1").arg(error);
        return false;
    };

    // The backups are the user's original images: their folders are private.
    if (!seal.newBackups.empty() && !PrivateFolder::ensure(folder).ok())
        return fail(QStringLiteral("could not create the backup folder"));
    for (const Backup &backup : seal.newBackups) {
        if (!isSinglePathComponent(backup.filename))
            return fail(QStringLiteral("invalid backup name"));
        const QString path = folder + QLatin1Char('/') + backup.filename;
        if (QFileInfo::exists(path))
            continue; // an earlier seal's backup holds the true original
        const Result<void> written = AtomicFile::write(path, backup.data);
        if (!written)
            return fail(written.error().message);
        writtenBackups.push_back(path);
    }

    std::vector<std::pair<QString, QByteArray>> files;
    for (const SealedCandidate &candidate : seal.candidates)
        files.emplace_back(candidate.path, candidate.renderedPNG);
    files.emplace_back(seal.thumbnailPath, seal.thumbnailPNG);
    if (const std::optional<QString> error = replaceAll(files))
        return fail(*error);
    return true;
}

// Works in three passes: check that each candidate has a backup, read all the backups, then
// replace the files. If the original has a backup but its variant has none, the call returns false
// and changes neither, so the two never end up with one restored and the other still sealed by
// that refusal.
bool ScreenshotSealing::restoreOriginals(const Screenshot &screenshot)
{
    const QString id = ScreenshotStore::shortID(screenshot.id());
    const QString folder = AppFileLocations::backupDirectory(screenshot.id());
    std::vector<std::pair<QString, QByteArray>> files;
    for (const QString &file : candidateFiles(screenshot)) {
        const QString backup = folder + QLatin1Char('/') + AppFileLocations::fileName(file);
        if (!isRegularFile(backup)) {
            qCCritical(lcSealing).noquote()
                << QStringLiteral("restoreOriginal %1 refused: at least one candidate has no backup").arg(id);
            return false;
        }
        // The empty array is a placeholder that the reading loop below fills.
        files.emplace_back(file, QByteArray());
    }
    // replaceAll reports success for an empty list, so a screenshot whose original is gone has to
    // be refused here.
    if (files.empty()) {
        qCCritical(lcSealing).noquote()
            << QStringLiteral("restoreOriginal %1 refused: at least one candidate has no backup").arg(id);
        return false;
    }
    for (auto &[file, bytes] : files) {
        QString error;
        const std::optional<QByteArray> data
            = readAll(folder + QLatin1Char('/') + AppFileLocations::fileName(file), &error);
        if (!data) {
            qCCritical(lcSealing).noquote() << QStringLiteral("restoreOriginal %1 failed: %2").arg(id, error);
            return false;
        }
        bytes = *data;
    }
    if (const std::optional<QString> error = replaceAll(files)) {
        qCCritical(lcSealing).noquote() << QStringLiteral("restoreOriginal %1 failed: %2").arg(id, *error);
        return false;
    }
    return true;
}

// Moves the backup folder to the restore staging directory instead of deleting it, so the bytes
// remain until removeBackups or the next retirement. Afterwards renderSeal finds no backup and
// queues fresh ones. A missing folder counts as success, which lets the call be repeated.
bool ScreenshotSealing::retireBackup(const QUuid &screenshotId)
{
    const QString folder = AppFileLocations::backupDirectory(screenshotId);
    if (!QFileInfo::exists(folder))
        return true;
    const QString retired = AppFileLocations::restoreStagingDirectory(screenshotId);
    // A directory left by an earlier retirement would stand in the way of the rename.
    if (QFileInfo::exists(retired))
        QDir(retired).removeRecursively();
    if (!QDir().rename(folder, retired)) {
        qCCritical(lcSealing).noquote() << QStringLiteral("retire backup %1 failed: %2")
                                               .arg(ScreenshotStore::shortID(screenshotId),
                                                   QStringLiteral("the folder could not be moved"));
        return false;
    }
    return true;
}

// Once this has run, restoreOriginals has nothing to read and refuses.
void ScreenshotSealing::removeBackups(const QUuid &screenshotId)
{
    QDir(AppFileLocations::backupDirectory(screenshotId)).removeRecursively();
    QDir(AppFileLocations::restoreStagingDirectory(screenshotId)).removeRecursively();
}

} // namespace tessaly
