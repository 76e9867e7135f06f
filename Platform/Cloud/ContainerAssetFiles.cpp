#include "Platform/Cloud/ContainerAssetFiles.h"

#include "Core/FileDescriptor.h"
#include "Core/FileLink.h"
#include "Core/Logging.h"
#include "Core/RegularFile.h"
#include "Core/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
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

// One buffer per thread: a fresh 1 MiB buffer per file would be mapped and faulted in anew each
// time.
QByteArray &chunkBuffer()
{
    thread_local QByteArray buffer(kChunk, Qt::Uninitialized);
    return buffer;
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
        QByteArray &buffer = chunkBuffer();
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

// Reads the source once: every chunk goes into the digest and into the copy, so what is stored
// is exactly what the digest names, without reading the copy back.
std::optional<QByteArray> copyHashing(int from, int to, int64_t size)
{
    Sha256 hash;
    QByteArray &buffer = chunkBuffer();
    off_t offset = 0;
    while (offset < size) {
        const ssize_t got
            = ::pread(from, buffer.data(), size_t(std::min<int64_t>(buffer.size(), size - offset)), offset);
        if (got <= 0)
            return std::nullopt;
        hash.addData(QByteArrayView(buffer.constData(), got));
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(to, buffer.constData() + done, size_t(got - done), offset + done);
            if (put <= 0)
                return std::nullopt;
            done += put;
        }
        offset += got;
    }
    return hash.result();
}

// rename(2) that fails with EEXIST instead of replacing a file in place (or one with both names).
int renameNew(const QByteArray &from, const QByteArray &to)
{
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
}

std::optional<QByteArray> digestOf(int fd)
{
    Sha256 hash;
    QByteArray &buffer = chunkBuffer();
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

ContainerAssetFiles::ContainerAssetFiles(QString containerFolder, int64_t maxBytes, Intake intake)
    : m_folder(std::move(containerFolder) + QStringLiteral("/assets"))
    , m_maxBytes(maxBytes)
    , m_intake(intake)
{
}

QString ContainerAssetFiles::pathFor(const QByteArray &sha256) const
{
    const QString hex = QString::fromLatin1(sha256.toHex());
    return m_folder + QLatin1Char('/') + hex.left(2) + QLatin1Char('/') + hex;
}

QString ContainerAssetFiles::shardOf(const QString &storedPath)
{
    return storedPath.left(storedPath.lastIndexOf(QLatin1Char('/')));
}

QStringList ContainerAssetFiles::shardNames() const
{
    QStringList shards = QDir(m_folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    shards.removeIf([](const QString &name) { return name.size() != 2; });
    return shards;
}

CloudResult<ContainerAssetFiles::Staged> ContainerAssetFiles::stage(
    const QString &sourcePath, const QByteArray &expectedSha256, bool sourceDurable) const
{
    const QByteArray sourceName = QFile::encodeName(sourcePath);
    const FileDescriptor source(::open(sourceName.constData(), O_RDONLY | O_CLOEXEC));
    struct stat before { };
    if (source.get() < 0 || ::fstat(source.get(), &before) != 0 || !S_ISREG(before.st_mode))
        return fileError(CloudErrorCode::assetFileNotFound, QStringLiteral("cannot read the asset file"));
    if (before.st_size > m_maxBytes)
        return CloudError::make(CloudErrorCode::limitExceeded,
            QStringLiteral("the asset file is larger than %1 bytes").arg(m_maxBytes));
    // The assets folder's own name, new with a container's first asset, is synced into the
    // container's folder before any file goes below it.
    if (::mkdir(QFile::encodeName(m_folder).constData(), 0700) == 0) {
        const QByteArray container = QFile::encodeName(m_folder.left(m_folder.lastIndexOf(QLatin1Char('/'))));
        const FileDescriptor parent(::open(container.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.get() < 0 || ::fsync(parent.get()) != 0)
            return fileError(CloudErrorCode::internalError, QStringLiteral("cannot store the asset"));
    }
    const QString incoming = QStringLiteral("/.incoming-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString temporary;
    QByteArray temporaryName;
    // The library's own file, given a second name where that is safe: its bytes are written once
    // on this disk. The digest is read from the very bytes stored (from the page cache, far
    // cheaper than writing them again), first, so that the second name goes straight into the
    // digest's shard folder: placing it is then a rename inside one folder, and the writers'
    // links and renames spread over the shards instead of all waiting for the one assets/ folder.
    // A change of the file meanwhile shows in its status, compared below.
    bool linked = false;
    std::optional<QByteArray> digest;
    if (m_intake == Intake::linkWhereSafe && FileLink::isLinkable(before)) {
        digest = digestOf(source.get());
        if (digest) {
            const QString shard = shardOf(pathFor(*digest));
            temporary = shard + incoming;
            temporaryName = QFile::encodeName(temporary);
            linked = FileLink::linkOpened(source.get(), sourceName, temporaryName);
            // The shard folder is made with its first file (by this writer or another at once).
            if (!linked && errno == ENOENT
                && (::mkdir(QFile::encodeName(shard).constData(), 0700) == 0 || errno == EEXIST))
                linked = FileLink::linkOpened(source.get(), sourceName, temporaryName);
        }
    }
    int64_t storedSize = before.st_size;
    if (!linked) {
        // A copy's digest is known only once it is written: it waits in assets/ itself.
        digest.reset();
        temporary = m_folder + incoming;
        temporaryName = QFile::encodeName(temporary);
        const FileDescriptor copy(
            ::open(temporaryName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (copy.get() < 0)
            return fileError(CloudErrorCode::internalError, QStringLiteral("cannot create an asset file"));
        // What is stored is exactly what the digest names: hashed on the way in, or, when the
        // caller names the digest already, copied in the kernel (sharing extents where the file
        // system can) and hashed from the copy to check it.
        if (expectedSha256.isEmpty())
            digest = copyHashing(source.get(), copy.get(), before.st_size);
        else if (copyAll(source.get(), copy.get(), before.st_size))
            digest = digestOf(copy.get());
        struct stat written { };
        storedSize = ::fstat(copy.get(), &written) == 0 ? int64_t(written.st_size) : -1;
    }
    struct stat after { };
    const bool unchanged = ::fstat(source.get(), &after) == 0 && after.st_size == before.st_size
        && storedSize == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec
        && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
    if (!digest || !unchanged) {
        ::unlink(temporaryName.constData());
        if (!digest)
            return fileError(CloudErrorCode::assetFileNotFound, QStringLiteral("cannot copy the asset file"));
        return CloudError::make(
            CloudErrorCode::assetFileModified, QStringLiteral("the asset file changed while it was read"));
    }
    // A link shares the source's bytes: flushed by the source's writer, as its caller vouches,
    // they have nothing left to flush (a sync of them would only wait for the disk again).
    return Staged { temporary, CloudAsset { pathFor(*digest), *digest, int64_t(before.st_size) },
        linked && sourceDurable };
}

CloudResult<void> ContainerAssetFiles::makeDurable(const Staged &staged) const
{
    if (staged.bytesOnDisk)
        return {};
    // The bytes and the size they are read back with; the temporary name itself need not
    // survive, the name the file is placed under is synced with its folder.
    const FileDescriptor handle(
        ::open(QFile::encodeName(staged.temporaryPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (handle.get() < 0 || ::fdatasync(handle.get()) != 0)
        return fileError(CloudErrorCode::internalError, QStringLiteral("cannot store the asset"));
    return {};
}

CloudResult<void> ContainerAssetFiles::makeDurable(const std::vector<Staged> &staged) const
{
    for (const Staged &item : staged) {
        if (auto durable = makeDurable(item); !durable)
            return durable;
    }
    return {};
}

ContainerAssetFiles::Syncs::~Syncs()
{
    (void)wait();
}

void ContainerAssetFiles::Syncs::start(std::function<int()> job)
{
    if (!m_pool) {
        const int failure = job();
        const QMutexLocker lock(&m_mutex);
        m_failure = m_failure ? m_failure : failure;
        return;
    }
    QFuture<int> running = QtConcurrent::run(m_pool, std::move(job));
    const QMutexLocker lock(&m_mutex);
    m_running.push_back(std::move(running));
}

bool ContainerAssetFiles::Syncs::syncFile(const QByteArray &path)
{
    // A slot for every file held open until its sync is done: a modify of hundreds of assets
    // would otherwise hold as many descriptors at once, past the usual limit of 1,024.
    m_open.acquire();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        m_open.release();
        return false;
    }
    start([this, fd] {
        const FileDescriptor handle(fd);
        const int failure = ::fdatasync(handle.get()) == 0 ? 0 : errno;
        m_open.release();
        return failure;
    });
    return true;
}

void ContainerAssetFiles::Syncs::syncFolder(const QString &folder)
{
    start([name = QFile::encodeName(folder)] {
        const FileDescriptor handle(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return handle.get() >= 0 && ::fsync(handle.get()) == 0 ? 0 : errno;
    });
}

CloudResult<void> ContainerAssetFiles::Syncs::wait()
{
    QMutexLocker lock(&m_mutex);
    std::vector<QFuture<int>> running = std::exchange(m_running, {});
    lock.unlock();
    int failure = 0;
    for (QFuture<int> &job : running) {
        if (const int failed = job.result(); failed && !failure)
            failure = failed;
    }
    lock.relock();
    m_failure = m_failure ? m_failure : failure;
    if (!m_failure)
        return {};
    errno = m_failure;
    return fileError(CloudErrorCode::internalError, QStringLiteral("cannot store the asset"));
}

CloudResult<void> ContainerAssetFiles::startDurable(const Staged &staged, Syncs &syncs) const
{
    if (staged.bytesOnDisk)
        return {};
    // Opened now, while the file still has its temporary name: the sync may run after the rename.
    if (!syncs.syncFile(QFile::encodeName(staged.temporaryPath)))
        return fileError(CloudErrorCode::internalError, QStringLiteral("cannot store the asset"));
    return {};
}

CloudResult<std::vector<QString>> ContainerAssetFiles::placeStartingSyncs(
    const std::vector<Staged> &staged, Syncs &syncs) const
{
    std::optional<CloudError> failure;
    std::vector<QString> placed;
    // The folders a name went into, synced once each after every rename, so that a record that
    // commits once the syncs are done names files that survive a crash.
    std::set<QString> folders;
    for (const Staged &item : staged) {
        const QByteArray temporaryName = QFile::encodeName(item.temporaryPath);
        if (failure) {
            ::unlink(temporaryName.constData());
            continue;
        }
        const QString &target = item.asset.filePath;
        const QByteArray targetName = QFile::encodeName(target);
        const QString shard = shardOf(target);
        // One system call where the digest is new, as it mostly is: the shard folder is made, and
        // a file in place already looked at, only when that rename says so.
        int moved = renameNew(temporaryName, targetName);
        if (moved != 0 && errno == ENOENT) {
            ::mkdir(QFile::encodeName(shard).constData(), 0700);
            moved = renameNew(temporaryName, targetName);
        }
        if (moved != 0 && errno == EINVAL) {
            // A file system that cannot refuse to replace: looked at first.
            if (::access(targetName.constData(), F_OK) == 0)
                errno = EEXIST;
            else
                moved = std::rename(temporaryName.constData(), targetName.constData());
        }
        if (moved == 0) {
            placed.push_back(target);
            folders.insert(shard);
        } else if (errno != EEXIST) {
            failure = fileError(CloudErrorCode::internalError, QStringLiteral("cannot store the asset"));
            ::unlink(temporaryName.constData());
        } else if (matches(item.asset.sha256)) {
            // The same bytes are in place already. A writer that died between its rename and its
            // syncs may have left them (and their name) in memory only, so they are synced as if
            // they were this writer's own.
            ::unlink(temporaryName.constData());
            if (!syncs.syncFile(targetName)) {
                failure = fileError(CloudErrorCode::internalError, QStringLiteral("cannot store the asset"));
                continue;
            }
            folders.insert(shard);
        } else if (!FileLink::renameOver(temporaryName, targetName)) {
            failure = fileError(CloudErrorCode::internalError, QStringLiteral("cannot store the asset"));
            ::unlink(temporaryName.constData());
        } else {
            placed.push_back(target);
            folders.insert(shard);
        }
    }
    if (failure) {
        unplace(placed);
        return *failure;
    }
    // assets/ itself as well, for the names of the shard folders, whether this writer made them
    // or one that died before its syncs did.
    if (!staged.empty())
        folders.insert(m_folder);
    for (const QString &folder : folders)
        syncs.syncFolder(folder);
    return placed;
}

void ContainerAssetFiles::unplace(const std::vector<QString> &placed)
{
    for (const QString &name : placed)
        ::unlink(QFile::encodeName(name).constData());
}

CloudResult<void> ContainerAssetFiles::place(const std::vector<Staged> &staged, QThreadPool *pool) const
{
    Syncs syncs(pool);
    auto placed = placeStartingSyncs(staged, syncs);
    if (!placed)
        return placed.error();
    if (auto synced = syncs.wait(); !synced) {
        unplace(placed.value());
        return synced;
    }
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
    for (const QString &shard : shardNames()) {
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
    // Other programs write the container's folder: only a regular file is read, and a FIFO under
    // an asset's name cannot hold the reader.
    const FileDescriptor stored(RegularFile::open(pathFor(sha256)));
    if (stored.get() < 0)
        return false;
    const auto digest = digestOf(stored.get());
    return digest && *digest == sha256;
}

int ContainerAssetFiles::removeAbandonedIncoming(const QDateTime &before) const
{
    int removed = 0;
    // Copies wait in assets/ itself, links in their shard folders.
    QFileInfoList incoming;
    QStringList folders { m_folder };
    for (const QString &shard : shardNames())
        folders.append(m_folder + QLatin1Char('/') + shard);
    for (const QString &folder : folders)
        incoming += QDir(folder).entryInfoList(
            { QStringLiteral(".incoming-*") }, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &file : incoming) {
        // A file with other names was linked in: it keeps its source's (old) modification time,
        // and its change time is when the link was made, so a writer's link in flight is never
        // taken for an abandoned copy.
        struct stat info { };
        if (::lstat(QFile::encodeName(file.filePath()).constData(), &info) != 0)
            continue;
        const timespec written = info.st_nlink > 1 ? info.st_ctim : info.st_mtim;
        const QDateTime last = QDateTime::fromMSecsSinceEpoch(
            int64_t(written.tv_sec) * 1000 + written.tv_nsec / 1'000'000, Qt::UTC);
        if (last < before && QFile::remove(file.filePath()))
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
