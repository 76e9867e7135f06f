/*
 * Turns a screenshot into PNG bytes and then into a file that a drag can hand over. Bytes warmed
 * ahead of a drag sit in a one-entry cache, which a new delegate consults once in its constructor;
 * otherwise data() produces them on first use, and exportFileURL() writes them out. Delegates are
 * themselves shared through a second cache. Each cache has its own mutex, and each delegate has
 * one for its bytes and path.
 */
#include "tessaly/DragOut/ScreenshotDragPromiseDelegate.h"

#include "Core/PrivateTempFolder.h"
#include "Drawing/StrokeRenderer.h"
#include "tessaly/DragOut/DragExportFiles.h"

#include <QCache>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

std::mutex exportDataLock;
std::optional<QString> lastExportKey;
QByteArray lastExportData;

std::mutex delegateCacheLock;

QCache<QString, std::shared_ptr<ScreenshotDragPromiseDelegate>> &delegateCache()
{
    static QCache<QString, std::shared_ptr<ScreenshotDragPromiseDelegate>> cache(32);
    return cache;
}

// A regular file of ours still at the path (not a link planted in its place).
bool isRegularFile(const QString &path)
{
    // lstat describes a link itself rather than its target, so a link fails the check and the file
    // is written again.
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

ScreenshotDragPromiseDelegate::ScreenshotDragPromiseDelegate(Screenshot shot, QString filename)
    : m_shot(std::move(shot))
    , m_filename(std::move(filename))
    , m_cachedExportData(cachedExportData(m_shot))
{
}

bool ScreenshotDragPromiseDelegate::isPNGFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file shorter than the signature yields fewer bytes and compares unequal.
    return file.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8);
}

ScreenshotDragPromiseDelegate::ExportData ScreenshotDragPromiseDelegate::exportData(const Screenshot &shot)
{
    if (shot.annotationsUnreadable)
        return ScreenshotDragPromiseError::renderFailed;
    const std::optional<QString> source = DragExportFiles::localExportFile(shot);
    if (!source)
        return ScreenshotDragPromiseError::sourceMissing;
    const std::vector<Stroke> strokes = shot.annotations.value_or(std::vector<Stroke> {});
    // If the file cannot be opened again or reads as empty, control falls through to decoding and
    // rendering.
    if (strokes.empty() && isPNGFile(*source)) {
        QFile file(*source);
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray bytes = file.readAll();
            if (!bytes.isEmpty())
                return bytes;
        }
    }
    QImageReader reader(*source);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return ScreenshotDragPromiseError::renderFailed;
    std::optional<QByteArray> png = StrokeRenderer::renderPNG(image, strokes);
    if (!png)
        return ScreenshotDragPromiseError::renderFailed;
    return std::move(*png);
}

std::optional<QByteArray> ScreenshotDragPromiseDelegate::cachedExportData(const Screenshot &shot)
{
    const QString key = DragExportFiles::dragCacheKey(shot);
    std::lock_guard lock(exportDataLock);
    // An unset key equals no string, so the empty cache never matches.
    if (lastExportKey == key)
        return lastExportData;
    return std::nullopt;
}

void ScreenshotDragPromiseDelegate::prewarmExportData(const Screenshot &shot)
{
    const QString key = DragExportFiles::dragCacheKey(shot);
    {
        std::lock_guard lock(exportDataLock);
        if (lastExportKey == key)
            return;
    }
    // Rendered without the lock, so readers of the cache are not held up. A failure leaves the
    // previous entry in place; of two concurrent calls, the last to finish wins.
    ExportData data = exportData(shot);
    if (!std::holds_alternative<QByteArray>(data))
        return;
    std::lock_guard lock(exportDataLock);
    lastExportKey = key;
    lastExportData = std::get<QByteArray>(std::move(data));
}

std::shared_ptr<ScreenshotDragPromiseDelegate> ScreenshotDragPromiseDelegate::promiseDelegate(
    const Screenshot &shot, const QString &filename)
{
    // The file name is part of the key, so the same screenshot under another name gets its own
    // delegate and file path.
    const QString key = DragExportFiles::dragCacheKey(shot) + u'/' + filename;
    // Held through construction so that concurrent callers share one delegate. The constructor
    // takes exportDataLock inside this lock; code holding exportDataLock must therefore not ask
    // for a delegate.
    std::lock_guard lock(delegateCacheLock);
    if (auto *cached = delegateCache().object(key))
        return *cached;
    auto made = std::make_shared<ScreenshotDragPromiseDelegate>(shot, filename);
    // The cache owns only a heap-allocated shared_ptr, so eviction leaves a delegate alive for
    // whoever still holds it.
    delegateCache().insert(key, new std::shared_ptr<ScreenshotDragPromiseDelegate>(made));
    return made;
}

std::optional<QByteArray> ScreenshotDragPromiseDelegate::data()
{
    // Held while rendering, so a second caller waits and reuses the result. A failure is not
    // remembered and the next call tries again.
    std::lock_guard lock(m_mutex);
    if (!m_cachedExportData) {
        ExportData made = exportData(m_shot);
        if (!std::holds_alternative<QByteArray>(made))
            return std::nullopt;
        m_cachedExportData = std::get<QByteArray>(std::move(made));
    }
    return m_cachedExportData;
}

std::optional<QString> ScreenshotDragPromiseDelegate::exportFileURL()
{
    // Must finish before the lock below is taken: data() locks the same mutex, which is not
    // recursive.
    const std::optional<QByteArray> bytes = data();
    if (!bytes)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    // A temporary-file cleaner may have removed the file since it was written: a receiver would
    // be handed a name that no longer exists.
    if (m_cachedExportURL && isRegularFile(*m_cachedExportURL))
        return m_cachedExportURL;
    m_cachedExportURL = writeExportFile(*bytes);
    return m_cachedExportURL;
}

std::optional<QString> ScreenshotDragPromiseDelegate::writeExportFile(const QByteArray &bytes) const
{
    const std::optional<QString> folder
        = DragExportFiles::exportFolder(DragExportFiles::dragCacheKey(m_shot));
    if (!folder)
        return std::nullopt;
    const QString path = QDir(*folder).filePath(m_filename);
    // Whatever lies there goes (a file of an earlier drag, or a link: never followed), and the
    // file is made new, so no one else's file is ever written through.
    ::unlink(QFile::encodeName(path).constData());
    auto created = PrivateTempFolder::createExclusiveFile(*folder, m_filename);
    if (!created)
        return std::nullopt;
    QFile &file = *created.value();
    // A short write or failed flush removes the partial file, so a truncated PNG is never handed
    // out.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        QFile::remove(path);
        return std::nullopt;
    }
    return path;
}

} // namespace tessaly
