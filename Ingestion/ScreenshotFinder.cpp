#include "Ingestion/ScreenshotFinder.h"

#include "Core/Logging.h"
#include "Ingestion/FileFacts.h"
#include "Ingestion/ScreenshotEvidence.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <atomic>
#include <dirent.h>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcSourceConflict, "conflict")

const QLoggingCategory &ScreenshotFinder::logger()
{
    return lcSourceConflict();
}

bool ScreenshotFinder::hasScreenshotExtension(const QString &fileName)
{
    static const QSet<QString> extensions { QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("heic"), QStringLiteral("heif") };
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && extensions.contains(fileName.mid(dot + 1).toLower());
}

bool ScreenshotFinder::isHeifFileName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? fileName.mid(dot + 1).toLower() : QString();
    return extension == QLatin1String("heic") || extension == QLatin1String("heif");
}

bool ScreenshotFinder::canReadHeif()
{
    // Qt loads its image plugins once; a HEIF plugin (Debian's libheif through KImageFormats or
    // Qt's own) names one of these formats.
    static const bool readable = [] {
        const QList<QByteArray> formats = QImageReader::supportedImageFormats();
        return formats.contains("heic") || formats.contains("heif");
    }();
    return readable;
}

bool ScreenshotFinder::skipUnreadableHeif(const QString &fileName)
{
    if (!isHeifFileName(fileName) || canReadHeif())
        return false;
    static std::atomic_bool told { false };
    if (!told.exchange(true))
        qCInfo(lcSourceConflict) << "list: HEIC and HEIF screenshots are skipped: no image plugin for them is installed";
    return true;
}

std::vector<ScreenshotMeta> ScreenshotFinder::list(const Folder &folder)
{
    std::vector<ScreenshotMeta> found;
    const QByteArray encodedFolder = QFile::encodeName(folder.path);
    DIR *dir = ::opendir(encodedFolder.constData());
    if (!dir)
        return found;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw.startsWith('.'))
            continue;
        const QString name = QFile::decodeName(raw);
        if (!hasScreenshotExtension(name) || skipUnreadableHeif(name))
            continue;
        if (QFile::encodeName(name) != raw) {
            // A name that is not valid in the file system's encoding could not be opened again.
            qCInfo(lcSourceConflict) << "list: skipped a file whose name is not valid text in" << privateArg(folder.path);
            continue;
        }
        const QString path = folder.path + QLatin1Char('/') + name;
        const auto facts = FileFacts::stat(path);
        if (!facts || !facts->isRegular)
            continue; // vanished, a link, a folder, a device
        if (facts->size > FileFacts::maxImageBytes) {
            qCInfo(lcSourceConflict) << "list: skipped" << privateArg(name) << "of" << facts->size
                               << "bytes, above the import's limit";
            continue;
        }
        if (folder.requiresEvidence && !ScreenshotEvidence::isScreenshotFileName(name)) {
            const auto bytes = FileFacts::readHead(path, 256 * 1024);
            if (!bytes || !ScreenshotEvidence::imageNamesScreenshotTool(*bytes))
                continue;
        }
        ScreenshotMeta meta;
        meta.path = path;
        meta.createdAt = facts->createdAt;
        meta.modifiedAt = facts->modifiedAt;
        found.push_back(std::move(meta));
    }
    ::closedir(dir);
    std::stable_sort(found.begin(), found.end(),
        [](const ScreenshotMeta &a, const ScreenshotMeta &b) { return a.createdAt > b.createdAt; });
    return found;
}

std::vector<ScreenshotMeta> ScreenshotFinder::list(const std::vector<Folder> &folders)
{
    std::vector<ScreenshotMeta> all;
    QSet<QString> seen;
    for (const Folder &folder : folders) {
        for (ScreenshotMeta &meta : list(folder)) {
            if (!seen.contains(meta.path)) {
                seen.insert(meta.path);
                all.push_back(std::move(meta));
            }
        }
    }
    std::stable_sort(all.begin(), all.end(),
        [](const ScreenshotMeta &a, const ScreenshotMeta &b) { return a.createdAt > b.createdAt; });
    return all;
}

} // namespace tessaly
