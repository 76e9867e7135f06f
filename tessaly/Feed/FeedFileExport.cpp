#include "tessaly/Feed/FeedFileExport.h"

#include "Core/PrivateTempFolder.h"
#include "Drawing/StrokeRenderer.h"
#include "Persistence/AppFileLocations.h"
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

namespace {

// base/<first>/<second>, created 0700 below the private base.
std::optional<QString> privateFolder(const QString &first, const QString &second)
{
    const Result<QString> top = PrivateTempFolder::makeSubfolder(first);
    if (!top.ok())
        return std::nullopt;
    const QString folder = QDir(top.value()).filePath(second);
    if (!QDir().mkpath(folder))
        return std::nullopt;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

bool writeAtomically(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(data);
    return file.commit();
}

QString withExtension(const QString &name, const QString &extension)
{
    const QString suffix = QFileInfo(name).suffix().toLower();
    static const QStringList imageSuffixes = { QStringLiteral("png"), QStringLiteral("jpg"),
        QStringLiteral("jpeg"), QStringLiteral("heic"), QStringLiteral("gif"), QStringLiteral("webp"),
        QStringLiteral("tiff"), QStringLiteral("bmp") };
    if (suffix == extension || (extension == QLatin1String("jpg") && suffix == QLatin1String("jpeg")))
        return name;
    if (imageSuffixes.contains(suffix))
        return name.left(name.size() - suffix.size()) + extension;
    return name + QLatin1Char('.') + extension;
}

QString imageExtension(const QString &path)
{
    QImageReader reader(path);
    const QByteArray format = reader.format().toLower();
    if (format == "jpeg" || format == "jpg")
        return QStringLiteral("jpg");
    if (!format.isEmpty())
        return QString::fromLatin1(format);
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix.isEmpty() ? QStringLiteral("png") : suffix;
}

} // namespace

std::optional<QString> FeedFileExport::localExportFile(const Screenshot &screenshot)
{
    std::vector<QString> candidates;
    if (screenshot.originalPath)
        candidates.push_back(AppFileLocations::displayImagePath(*screenshot.originalPath));
    if (screenshot.thumbnailPath)
        candidates.push_back(*screenshot.thumbnailPath);
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> FeedFileExport::renderAnnotatedExport(const Screenshot &screenshot)
{
    if (screenshot.annotationsUnreadable || !screenshot.annotations || screenshot.annotations->empty())
        return std::nullopt;
    const std::optional<QString> source = localExportFile(screenshot);
    if (!source)
        return std::nullopt;
    QImageReader reader(*source);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    const std::optional<QByteArray> png = StrokeRenderer::renderPNG(image, *screenshot.annotations);
    const std::optional<QString> name = FeedRows::exportFileName(screenshot);
    if (!png || !name)
        return std::nullopt;
    const double editedAt = screenshot.editedAt ? screenshot.editedAt->toMSecsSinceEpoch() / 1000.0 : 0.0;
    const QString folderName = screenshot.id().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('-')
        + QString::number(editedAt, 'f', 1);
    const std::optional<QString> folder = privateFolder(QStringLiteral("TessalyDragExports"), folderName);
    if (!folder)
        return std::nullopt;
    const QString path = QDir(*folder).filePath(withExtension(*name, QStringLiteral("png")));
    if (!writeAtomically(path, *png))
        return std::nullopt;
    return path;
}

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
    const std::optional<QString> folder = privateFolder(
        QStringLiteral("TessalyShareExports"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!folder)
        return source;
    const QString path = QDir(*folder).filePath(withExtension(*name, imageExtension(source)));
    if (!QFile::copy(source, path))
        return source;
    return path;
}

std::optional<QString> FeedFileExport::shareExportFile(const Screenshot &screenshot)
{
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
    result.attempted = int(screenshots.size());
    if (screenshots.size() > size_t(copyLimit))
        screenshots.resize(copyLimit);
    result.overflow = result.attempted - int(screenshots.size());
    std::vector<std::pair<size_t, QString>> prepared;
    for (size_t start = 0; start < screenshots.size(); start += batchSize) {
        std::vector<QFuture<std::optional<QString>>> batch;
        for (size_t i = start; i < std::min(screenshots.size(), start + batchSize); ++i)
            batch.push_back(runDetached(TaskPriority::utility, [perItem, shot = screenshots[i]] { return perItem(shot); }));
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
