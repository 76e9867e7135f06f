/*
 * Remembers a folder by its resolved path together with its device and inode numbers, so that a
 * different folder at the same path can be noticed later. A grant is taken by make, stored through
 * encode and decode, and compared with the disk by check. Decoding does not touch the disk, so
 * only check tells whether the folder is still there.
 */
#include "Ingestion/FolderGrant.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>

namespace tessaly {

namespace {

// Anything that is not a directory counts as absent, just like a path that cannot be read.
std::optional<std::pair<uint64_t, uint64_t>> folderIdentity(const QString &path, bool followLink)
{
    struct statx info {};
    const QByteArray encoded = QFile::encodeName(path);
    if (statx(AT_FDCWD, encoded.constData(), followLink ? 0 : AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &info)
            != 0
        || !S_ISDIR(info.stx_mode))
        return std::nullopt;
    return std::make_pair((uint64_t(info.stx_dev_major) << 32) | info.stx_dev_minor, uint64_t(info.stx_ino));
}

} // namespace

std::optional<FolderGrant> FolderGrant::make(const QString &path)
{
    // Links are resolved here once, so the later lookups can refuse to follow them. The result is
    // empty when the path does not exist.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty())
        return std::nullopt;
    const auto identity = folderIdentity(resolved, false);
    if (!identity)
        return std::nullopt;
    return FolderGrant { resolved, identity->first, identity->second };
}

// A file or a link now standing at the path gives missing; replaced means a directory with another
// identity.
FolderGrant::Check FolderGrant::check() const
{
    const auto identity = folderIdentity(path, false);
    if (!identity)
        return Check::missing;
    return identity->first == device && identity->second == inode ? Check::same : Check::replaced;
}

QByteArray FolderGrant::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("path"), path);
    // Written as text because JSON numbers are commonly held as doubles, which are exact only up
    // to 2^53: 9007199254740993 would come back as 9007199254740992.
    object.insert(QStringLiteral("device"), QString::number(device));
    object.insert(QStringLiteral("inode"), QString::number(inode));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<FolderGrant> FolderGrant::decode(const QByteArray &blob)
{
    const QJsonDocument document = QJsonDocument::fromJson(blob);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    bool deviceOk = false;
    bool inodeOk = false;
    FolderGrant grant;
    grant.path = object.value(QStringLiteral("path")).toString();
    grant.device = object.value(QStringLiteral("device")).toString().toULongLong(&deviceOk);
    grant.inode = object.value(QStringLiteral("inode")).toString().toULongLong(&inodeOk);
    // A missing or non-string number reads as an empty string, which toULongLong reports as
    // failed, so an incomplete blob gives no grant.
    if (grant.path.isEmpty() || !QDir::isAbsolutePath(grant.path) || !deviceOk || !inodeOk)
        return std::nullopt;
    return grant;
}

} // namespace tessaly
