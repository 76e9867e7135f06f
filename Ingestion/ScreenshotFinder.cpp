#include "Ingestion/ScreenshotFinder.h"

#include "Core/Logging.h"
#include "Ingestion/FileFacts.h"
#include "Ingestion/ScreenshotEvidence.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <optional>
#include <utility>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcSourceConflict, "conflict")

const QLoggingCategory &ScreenshotFinder::logger()
{
    return lcSourceConflict();
}

bool ScreenshotFinder::hasScreenshotExtension(const QString &fileName)
{
    static const QSet<QString> extensions { QStringLiteral("png"), QStringLiteral("jpg"),
        QStringLiteral("jpeg"), QStringLiteral("heic"), QStringLiteral("heif") };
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
        qCInfo(lcSourceConflict)
            << "list: HEIC and HEIF screenshots are skipped: no image plugin for them is installed";
    return true;
}

namespace {

// A folder entry the listing keeps: a screenshot's name, valid in the file system's encoding,
// of a regular file within the size limit, with screenshot evidence where the folder asks for it.
// Its facts and path, or none.
std::optional<std::pair<QString, FileFacts::Stat>> candidate(
    const ScreenshotFinder::Folder &folder, const QByteArray &raw)
{
    if (raw.startsWith('.'))
        return std::nullopt;
    const QString name = QFile::decodeName(raw);
    if (!ScreenshotFinder::hasScreenshotExtension(name) || ScreenshotFinder::skipUnreadableHeif(name))
        return std::nullopt;
    if (QFile::encodeName(name) != raw) {
        // A name that is not valid in the file system's encoding could not be opened again.
        qCInfo(lcSourceConflict) << "list: skipped a file whose name is not valid text in"
                                 << privateArg(folder.path);
        return std::nullopt;
    }
    QString path = folder.path + QLatin1Char('/') + name;
    const auto facts = FileFacts::stat(path);
    if (!facts || !facts->isRegular)
        return std::nullopt; // vanished, a link, a folder, a device
    if (facts->size > FileFacts::maxImageBytes) {
        qCInfo(lcSourceConflict) << "list: skipped" << privateArg(name) << "of" << facts->size
                                 << "bytes, above the import's limit";
        return std::nullopt;
    }
    if (folder.requiresEvidence && !ScreenshotEvidence::isScreenshotFileName(name)) {
        const auto bytes = FileFacts::readHead(path, 256 * 1024);
        if (!bytes || !ScreenshotEvidence::imageNamesScreenshotTool(*bytes))
            return std::nullopt;
    }
    return std::pair { std::move(path), *facts };
}

// Calls `each(raw name, inode)` for every entry of the folder; false when it cannot be read.
template<class Each>
bool forEachEntry(const QString &folder, Each each)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return false;
    while (const dirent *entry = ::readdir(dir))
        each(QByteArray(entry->d_name), quint64(entry->d_ino));
    ::closedir(dir);
    return true;
}

} // namespace

std::vector<ScreenshotMeta> ScreenshotFinder::list(const Folder &folder)
{
    std::vector<ScreenshotMeta> found;
    forEachEntry(folder.path, [&](const QByteArray &raw, quint64) {
        auto kept = candidate(folder, raw);
        if (!kept)
            return;
        ScreenshotMeta meta;
        meta.path = std::move(kept->first);
        meta.createdAt = kept->second.createdAt;
        meta.modifiedAt = kept->second.modifiedAt;
        found.push_back(std::move(meta));
    });
    std::stable_sort(found.begin(), found.end(),
        [](const ScreenshotMeta &a, const ScreenshotMeta &b) { return a.createdAt > b.createdAt; });
    return found;
}

std::vector<ScreenshotFinder::Listed> ScreenshotFinder::listWithoutNames(const std::vector<Folder> &folders)
{
    std::vector<Listed> all;
    QSet<QString> seenFolders;
    for (quint32 index = 0; index < quint32(folders.size()); ++index) {
        const Folder &folder = folders[index];
        if (seenFolders.contains(folder.path))
            continue;
        seenFolders.insert(folder.path);
        QSet<quint64> seen;
        forEachEntry(folder.path, [&](const QByteArray &raw, quint64) {
            const auto kept = candidate(folder, raw);
            // A second name of the same file (a hard link) is the same screenshot.
            if (!kept || seen.contains(kept->second.inode))
                return;
            seen.insert(kept->second.inode);
            all.push_back(Listed { kept->second.createdAt.toMSecsSinceEpoch(),
                kept->second.modifiedAt.toMSecsSinceEpoch(), kept->second.inode, index });
        });
    }
    std::stable_sort(
        all.begin(), all.end(), [](const Listed &a, const Listed &b) { return a.createdMs > b.createdMs; });
    return all;
}

std::vector<ScreenshotMeta> ScreenshotFinder::resolve(
    const std::vector<Folder> &folders, std::span<const Listed> wanted)
{
    std::vector<std::optional<ScreenshotMeta>> found(wanted.size());
    for (quint32 index = 0; index < quint32(folders.size()); ++index) {
        QHash<quint64, size_t> slots;
        for (size_t i = 0; i < wanted.size(); ++i) {
            if (wanted[i].folder == index)
                slots.insert(wanted[i].inode, i);
        }
        if (slots.isEmpty())
            continue;
        forEachEntry(folders[index].path, [&](const QByteArray &raw, quint64 inode) {
            const auto slot = slots.constFind(inode);
            if (slot == slots.cend() || found[*slot])
                return;
            auto kept = candidate(folders[index], raw);
            if (!kept || kept->second.inode != inode)
                return; // replaced between the two reads of the folder
            ScreenshotMeta meta;
            meta.path = std::move(kept->first);
            meta.createdAt = kept->second.createdAt;
            meta.modifiedAt = kept->second.modifiedAt;
            meta.folder = index;
            meta.inode = inode;
            found[*slot] = std::move(meta);
        });
    }
    std::vector<ScreenshotMeta> metas;
    for (auto &meta : found) {
        if (meta)
            metas.push_back(std::move(*meta));
    }
    return metas;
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
