/*
 * Produces the files and clipboard data for copying and sharing screenshots. Annotated ones go
 * through the same renderer as drags, plain ones are copied under a readable name, and an absent
 * result means no file could be given. The batch export runs a per-item function on workers and
 * counts what was left out or failed.
 */
#include "tessaly/Feed/FeedFileExport.h"

#include "tessaly/DragOut/DragExportFiles.h"
#include "tessaly/DragOut/ScreenshotDragPromiseDelegate.h"
#include "tessaly/Export/ShareExportCopy.h"
#include "tessaly/Feed/FeedRows.h"
#include "tessaly/FileStore/DetachedTask.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace tessaly {

std::optional<QString> FeedFileExport::localExportFile(const Screenshot &screenshot)
{
    return DragExportFiles::localExportFile(screenshot);
}

std::optional<QString> FeedFileExport::renderAnnotatedExport(const Screenshot &screenshot)
{
    if (screenshot.annotationsUnreadable || !screenshot.annotations || screenshot.annotations->empty())
        return std::nullopt;
    // The very file a drag of the screenshot hands out, under the same key and name.
    return ScreenshotDragPromiseDelegate::promiseDelegate(screenshot, DragExportFiles::pngFileName(screenshot))
        ->exportFileURL();
}

// Nothing is drawn in on this path, so a redaction would be missing from the copy; such
// screenshots are refused.
std::optional<QString> FeedFileExport::exportCopyWithReadableName(const Screenshot &screenshot)
{
    if (screenshot.hasRedactions())
        return std::nullopt;
    const std::optional<QString> source = localExportFile(screenshot);
    if (!source)
        return std::nullopt;
    return readableCopy(*source, screenshot);
}

QString FeedFileExport::readableCopy(const QString &source, const Screenshot &screenshot)
{
    const std::optional<QString> name = FeedRows::exportFileName(screenshot);
    if (!name)
        return source;
    return ShareExportCopy::makeShareExportCopy(source, *name);
}

std::optional<QString> FeedFileExport::shareExportFile(const Screenshot &screenshot)
{
    // When rendering fails the share gives nothing; it does not fall back to an image without the
    // annotations.
    if (screenshot.hasAnnotations())
        return renderAnnotatedExport(screenshot);
    if (screenshot.originalPath) {
        // The plain original, not its edited background; a file that is gone shares nothing.
        if (!QFileInfo(*screenshot.originalPath).isFile())
            return std::nullopt;
        return readableCopy(*screenshot.originalPath, screenshot);
    }
    // Only a thumbnail: a copy of it, so that no other program is handed a file of the library.
    if (screenshot.thumbnailPath && QFileInfo(*screenshot.thumbnailPath).isFile())
        return readableCopy(*screenshot.thumbnailPath, screenshot);
    return std::nullopt;
}

std::optional<QString> FeedFileExport::exportImageFile(const Screenshot &screenshot)
{
    // Unreadable annotations give no file, rather than a plain copy that silently lacks them.
    if (screenshot.annotationsUnreadable)
        return std::nullopt;
    if (screenshot.annotations && !screenshot.annotations->empty())
        return renderAnnotatedExport(screenshot);
    return exportCopyWithReadableName(screenshot);
}

QCoro::Task<FeedFileExport::BatchResult> FeedFileExport::exportImageFiles(
    std::vector<Screenshot> screenshots, PerItemExport perItem)
{
    BatchResult result;
    // Counted before the list is cut, so the overflow can be derived from it. For 25 screenshots,
    // attempted is 25, overflow 5, and 20 are prepared in five batches; if 3 of those give no
    // file, failed is 3.
    result.attempted = int(screenshots.size());
    if (screenshots.size() > size_t(copyLimit))
        screenshots.resize(copyLimit);
    result.overflow = result.attempted - int(screenshots.size());
    std::vector<std::pair<size_t, QString>> prepared;
    for (size_t start = 0; start < screenshots.size(); start += batchSize) {
        std::vector<QFuture<std::optional<QString>>> batch;
        // Each task holds its own copies of the function and the screenshot, so it does not depend
        // on this coroutine's data while it runs.
        for (size_t i = start; i < std::min(screenshots.size(), start + batchSize); ++i)
            batch.push_back(runDetached(TaskPriority::utility, [perItem, shot = screenshots[i]] { return perItem(shot); }));
        // The whole batch is already running here; waiting for each result in turn keeps at most
        // four exports going at once.
        for (size_t k = 0; k < batch.size(); ++k) {
            const std::optional<QString> file = co_await batch[k];
            if (file)
                prepared.emplace_back(start + k, *file);
        }
    }
    std::sort(prepared.begin(), prepared.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &[position, file] : prepared)
        result.files.push_back(std::move(file));
    result.failed = int(screenshots.size()) - int(result.files.size());
    co_return result;
}

QMimeData *FeedFileExport::clipboardData(const std::vector<QString> &files)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    QByteArray gnome = "copy";
    for (const QString &file : files) {
        const QUrl url = QUrl::fromLocalFile(file);
        urls << url;
        gnome += '\n' + url.toEncoded();
    }
    data->setUrls(urls);
    data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    return data;
}

} // namespace tessaly
