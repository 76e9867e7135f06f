/*
 * Checks a downloaded asset's file against its SHA-256 digest, hashing it in blocks of 65,536
 * bytes so that memory use does not grow with the file.
 */
#include "Sync/DownloadedAsset.h"

#include "Core/FileDescriptor.h"
#include "Core/RegularFile.h"
#include "Core/Sha256.h"
#include "Persistence/AppFileLocations.h"
#include "Sync/SyncLogging.h"

#include <cerrno>

#include <unistd.h>

namespace tessaly {

namespace {

bool fileHasDigest(const QString &path, const QByteArray &sha256)
{
    const FileDescriptor file(RegularFile::open(path));
    if (file.get() < 0)
        return false;
    Sha256 digest;
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(file.get(), block.data(), size_t(block.size()));
        // A signal arrived before data did; the same read is tried again and the digest is
        // unaffected.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        digest.addData(QByteArrayView(block.constData(), n));
    }
    return digest.result() == sha256;
}

} // namespace

bool DownloadedAsset::matchesDigest(const CloudAsset &asset, const QString &destination)
{
    // A digest of another length than SHA-256's, an empty one included, counts as none, and the
    // file is not opened.
    if (asset.sha256.size() != Sha256::digestLength)
        return true;
    if (fileHasDigest(asset.filePath, asset.sha256))
        return true;
    qCCritical(lcSync).noquote() << QStringLiteral(
        "download for %1 does not match its digest; not stored, it counts as missing")
                                        .arg(AppFileLocations::fileName(destination));
    return false;
}

} // namespace tessaly
