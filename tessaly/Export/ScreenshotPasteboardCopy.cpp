/*
 * Takes one screenshot from its path to the clipboard. copyScreenshot() chooses path and name,
 * then copyScreenshotToPasteboard() loads the image, draws the strokes on a worker and ends in
 * writeImageToPasteboard(). Each step that fails before the final write returns false without
 * writing to the clipboard. The coroutines use the members after they resume, so this object and
 * its pasteboard must outlive a copy in progress.
 */
#include "tessaly/Export/ScreenshotPasteboardCopy.h"

#include "Core/ExportFileName.h"
#include "Core/PrivateFolder.h"
#include "Core/PrivateTempFolder.h"
#include "Core/Uuid.h"
#include "Persistence/AppFileLocations.h"
#include "VisionTypes/Screenshot.h"
#include "tessaly/Export/FlattenedImage.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/ThumbnailCache.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QImageWriter>
#include <QMimeData>
#include <QUrl>

namespace tessaly {

namespace {

// A null image and a failed encoding both give nothing, so empty data is not offered as a picture.
std::optional<QByteArray> pngData(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image) || png.isEmpty())
        return std::nullopt;
    return png;
}

} // namespace

ScreenshotPasteboardCopy::ScreenshotPasteboardCopy(Pasteboard &pasteboard, LoadImage loadImage)
    : m_pasteboard(pasteboard)
    , m_loadImage(std::move(loadImage))
{
    if (!m_loadImage)
        m_loadImage = [](QString path) {
            return ThumbnailCache::sharedImage(std::move(path), TaskPriority::userInitiated, maxPixelSize);
        };
}

// The parameters are taken by value because the coroutine suspends: references to a caller's
// temporaries could be gone when it resumes.
QCoro::Task<bool> ScreenshotPasteboardCopy::copyScreenshotToPasteboard(std::optional<QString> path,
    std::vector<Stroke> strokes, bool annotationsUnreadable, std::optional<QString> fileName)
{
    if (annotationsUnreadable || !path)
        co_return false;
    QCoro::Task<QImage> loading = m_loadImage(*path);
    const QImage image = co_await std::move(loading);
    if (image.isNull())
        co_return false;
    std::optional<QImage> flattened = image;
    if (!strokes.empty()) {
        // The worker gets its own handle on the image and takes over the strokes, so it shares no
        // local variable with this coroutine.
        auto flatten = [image, strokes = std::move(strokes)] { return FlattenedImage::flattenedImage(image, strokes); };
        QFuture<std::optional<QImage>> rendering = runDetached(TaskPriority::utility, std::move(flatten));
        flattened = co_await rendering;
    }
    if (!flattened)
        co_return false;
    co_return writeImageToPasteboard(*flattened, fileName);
}

QCoro::Task<bool> ScreenshotPasteboardCopy::copyScreenshot(
    Screenshot shot, std::optional<QString> shownPath, std::optional<QString> originalPath)
{
    const std::optional<QString> original = originalPath ? originalPath : shot.originalPath;
    // Works on copies of the three paths, in falling order of preference. When none is set the
    // result is empty, and the copy below returns false.
    auto choosing = runDetached(TaskPriority::userInitiated, [shownPath, original, thumbnail = shot.thumbnailPath] {
        if (shownPath)
            return shownPath;
        if (original)
            return std::optional<QString>(AppFileLocations::displayImagePath(*original));
        return thumbnail;
    });
    const std::optional<QString> path = co_await choosing;
    // Names can come from sync or a share: the file name is the safe export name.
    const QString name = exportFileName(shot.displayName(), Screenshot::fallbackTitle(shot.createdAt));
    // Missing annotations become an empty list, which alone would mean a picture without strokes;
    // the separate flag stops the copy when they exist but cannot be read.
    QCoro::Task<bool> copying = copyScreenshotToPasteboard(
        path, shot.annotations.value_or(std::vector<Stroke> {}), shot.annotationsUnreadable, name);
    co_return co_await std::move(copying);
}

bool ScreenshotPasteboardCopy::writeImageToPasteboard(
    const QImage &image, const std::optional<QString> &fileName)
{
    const std::optional<QByteArray> png = pngData(image);
    if (!png)
        return false;
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("image/png"), *png);
    if (fileName) {
        // A file that cannot be written only costs the URL; the PNG data still goes to the
        // clipboard.
        if (const std::optional<QString> file = writeClipboardExportFile(*png, *fileName))
            data->setUrls({ QUrl::fromLocalFile(*file) });
    }
    return m_pasteboard.write(std::move(data));
}

std::optional<QString> ScreenshotPasteboardCopy::writeClipboardExportFile(
    const QByteArray &png, const QString &fileName)
{
    const Result<QString> exports = PrivateTempFolder::makeSubfolder(exportFolderName);
    if (!exports)
        return std::nullopt;
    // One new folder per copy, so that two copies with the same name never meet.
    const QString folder = exports.value() + u'/' + uuidText(QUuid::createUuid());
    if (!PrivateFolder::ensure(folder))
        return std::nullopt;
    // Made safe here as well, since this method is public and may be given a raw name. The
    // extension is added afterwards.
    const QString name = exportFileName(fileName, QStringLiteral("Screenshot")) + QStringLiteral(".png");
    // Written under a temporary name and renamed, so no reader sees half a picture.
    const QString writingName = QStringLiteral(".writing.png");
    auto created = PrivateTempFolder::createExclusiveFile(folder, writingName);
    if (!created)
        return std::nullopt;
    std::unique_ptr<QFile> file = std::move(created.value());
    // QFile buffers its writes, so a full disk may show only at the flush; both results count
    // before the file gets its final name.
    if (file->write(png) != png.size() || !file->flush()) {
        file->close();
        QFile::remove(QDir(folder).filePath(writingName));
        return std::nullopt;
    }
    file->close();
    const QString writing = QDir(folder).filePath(writingName);
    // QFile::rename() does not overwrite an existing file, which the new folder rules out. On
    // failure the temporary file is removed, so no partly finished copy stays behind.
    if (!QFile::rename(writing, QDir(folder).filePath(name))) {
        QFile::remove(writing);
        return std::nullopt;
    }
    return QDir(folder).filePath(name);
}

} // namespace tessaly
