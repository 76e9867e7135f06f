#include "Platform/Cloud/ContainerAssetFiles.h"

#include "Core/FileDescriptor.h"
#include "Core/Logging.h"
#include "Core/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

TESSALY_LOGGING_CATEGORY(lcAssets, "cloud")

constexpr qsizetype kChunk = 1 << 20;

CloudError fileError(CloudErrorCode code, const QString &what)
{
    return CloudError::make(
        code, QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno))));
}

// Copies in the kernel where it can (copy_file_range shares extents on file systems that can),
// and falls back to plain reads and writes across devices or where it is not supported.
bool copyAll(int from, int to, int64_t size)
{
    loff_t in = 0;
    loff_t out = 0;
    bool kernel = true;
    while (in < size) {
        if (kernel) {
            const ssize_t copied = ::copy_file_range(from, &in, to, &out, size_t(size - in), 0);
            if (copied > 0) {
                continue;
            }
            if (copied == 0)
                return false;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return false;
            kernel = false;
        }
        QByteArray buffer(kChunk, Qt::Uninitialized);
        const ssize_t got = ::pread(from, buffer.data(), size_t(buffer.size()), in);
        if (got <= 0)
            return false;
        if (::pwrite(to, buffer.constData(), size_t(got), out) != got)
            return false;
        in += got;
        out += got;
    }
    return true;
}

std::optional<QByteArray> digestOf(int fd)
{
    Sha256 hash;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.data(), size_t(buffer.size()), offset);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), got));
        offset += got;
    }
    return hash.result();
}

} // namespace

ContainerAssetFiles::ContainerAssetFiles(QString containerFolder, int64_t maxBytes)
    : m_folder(std::move(containerFolder) + QStringLiteral("/assets"))
    , m_maxBytes(maxBytes)
{
}

QString ContainerAssetFiles::pathFor(const QByteArray &sha256) const
{
    const QString hex = QString::fromLatin1(sha256.toHex());
    return m_folder + QLatin1Char('/') + hex.left(2) + QLatin1Char('/') + hex;
}

CloudResult<ContainerAssetFiles::Staged> ContainerAssetFiles::stage(const QString &sourcePath) const
{
    const FileDescriptor source(::open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_CLOEXEC));
    struct stat before { };
    if (source.get() < 0 || ::fstat(source.get(), &before) != 0 || !S_ISREG(before.st_mode))
        return fileError(CloudErrorCode::assetFileNotFound, QStringLiteral("cannot read the asset file"));
    if (before.st_size > m_maxBytes)
        return CloudError::make(CloudErrorCode::limitExceeded,
            QStringLiteral("the asset file is larger than %1 bytes").arg(m_maxBytes));
    ::mkdir(QFile::encodeName(m_folder).constData(), 0700);
    const QString temporary
        = m_folder + QStringLiteral("/.incoming-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const FileDescriptor copy(
        ::open(temporaryName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (copy.get() < 0)
        return fileError(CloudErrorCode::internalError, QStringLiteral("cannot create an asset file"));
    // The digest is taken of the copy, so what is stored is exactly what the digest names.
    const bool copied = copyAll(source.get(), copy.get(), before.st_size);
    // Start writing the copy back now, while the other files of the batch are still copied, so
    // that the one sync before they are named finds little left to write.
    if (copied)
        ::sync_file_range(copy.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    const auto digest = copied ? digestOf(copy.get()) : std::nullopt;
    struct stat after { };
    struct stat written { };
    const bool unchanged = ::fstat(source.get(), &after) == 0 && ::fstat(copy.get(), &written) == 0
        && after.st_size == before.st_size && written.st_size == before.st_size
        && after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
    if (!digest || !unchanged) {
        ::unlink(temporaryName.constData());
        if (!copied || !digest)
            return fileError(CloudErrorCode::assetFileNotFound, QStringLiteral("cannot copy the asset file"));
        return CloudError::make(
            CloudErrorCode::assetFileModified, QStringLiteral("the asset file changed while it was read"));
    }
    return Staged { temporary, CloudAsset { pathFor(*digest), *digest, int64_t(before.st_size) } };
}

CloudResult<void> ContainerAssetFiles::makeDurable(const std::vector<Staged> &staged) const
{
    if (staged.empty())
        return {};
    // Durable before any is named by its digest: one file is synced alone, many with one sync of
    // the file system, which costs about what a single file's does.
    const QByteArray first = QFile::encodeName(staged.front().temporaryPath);
    const FileDescriptor handle(
        ::open(staged.size() == 1 ? first.constData() : QFile::encodeName(m_folder).constData(),
            O_RDONLY | O_CLOEXEC));
    if (handle.get() < 0 || (staged.size() == 1 ? ::fsync(handle.get()) : ::syncfs(handle.get())) != 0)
        return fileError(CloudErrorCode::internalError, QStringLiteral("cannot store the asset"));
    return {};
}

CloudResult<void> ContainerAssetFiles::place(const std::vector<Staged> &staged) const
{
    std::optional<CloudError> failure;
    for (const Staged &item : staged) {
        const QByteArray temporaryName = QFile::encodeName(item.temporaryPath);
        const QString &target = item.asset.filePath;
        const QByteArray targetName = QFile::encodeName(target);
        ::mkdir(QFile::encodeName(target.left(target.lastIndexOf(QLatin1Char('/')))).constData(), 0700);
        if (failure || (::access(targetName.constData(), F_OK) == 0 && matches(item.asset.sha256))) {
            ::unlink(temporaryName.constData());
        } else if (::rename(temporaryName.constData(), targetName.constData()) != 0) {
            failure = fileError(CloudErrorCode::internalError, QStringLiteral("cannot store the asset"));
            ::unlink(temporaryName.constData());
        }
    }
    if (failure)
        return *failure;
    return {};
}

CloudResult<void> ContainerAssetFiles::publish(const std::vector<Staged> &staged) const
{
    if (auto durable = makeDurable(staged); !durable) {
        discard(staged);
        return durable;
    }
    return place(staged);
}

void ContainerAssetFiles::discard(const std::vector<Staged> &staged)
{
    for (const Staged &item : staged)
        ::unlink(QFile::encodeName(item.temporaryPath).constData());
}

std::vector<QByteArray> ContainerAssetFiles::storedDigests() const
{
    std::vector<QByteArray> digests;
    const QStringList shards = QDir(m_folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &shard : shards) {
        if (shard.size() != 2)
            continue;
        const QStringList files
            = QDir(m_folder + QLatin1Char('/') + shard).entryList(QDir::Files | QDir::NoSymLinks);
        for (const QString &file : files) {
            const QByteArray sha = QByteArray::fromHex(file.toLatin1());
            if (file.size() == 64 && sha.size() == 32 && file.startsWith(shard)
                && sha.toHex() == file.toLatin1())
                digests.push_back(sha);
        }
    }
    return digests;
}

CloudResult<CloudAsset> ContainerAssetFiles::store(const QString &sourcePath) const
{
    auto staged = stage(sourcePath);
    if (!staged)
        return staged.error();
    if (auto published = publish({ staged.value() }); !published)
        return published.error();
    return staged->asset;
}

bool ContainerAssetFiles::matches(const QByteArray &sha256) const
{
    const FileDescriptor stored(::open(QFile::encodeName(pathFor(sha256)).constData(), O_RDONLY | O_CLOEXEC));
    if (stored.get() < 0)
        return false;
    const auto digest = digestOf(stored.get());
    return digest && *digest == sha256;
}

int ContainerAssetFiles::removeAbandonedIncoming(const QDateTime &before) const
{
    int removed = 0;
    const QFileInfoList incoming = QDir(m_folder).entryInfoList(
        { QStringLiteral(".incoming-*") }, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &file : incoming) {
        if (file.lastModified() < before && QFile::remove(file.filePath()))
            ++removed;
    }
    return removed;
}

void ContainerAssetFiles::remove(const QByteArray &sha256) const
{
    if (::unlink(QFile::encodeName(pathFor(sha256)).constData()) != 0 && errno != ENOENT)
        qCWarning(lcAssets) << "cannot remove an unused asset file:" << std::strerror(errno);
}

} // namespace tessaly
