/*
 * Copies a screenshot's thumbnail into a private temporary folder under a random name, and later
 * deletes such copies one at a time or in bulk. The functions share no state beyond that folder
 * and the form of the names: remove() recognizes a copy by its folder, purgeLeftovers() by its
 * name, type and owner. Failures are not logged; they end as an empty result, a plain return or
 * -1.
 */
#include "tessaly/Notifications/NotificationThumbnailAttachment.h"

#include "Core/PrivateTempFolder.h"
#include "VisionTypes/Screenshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

std::optional<QString> NotificationThumbnailAttachment::make(const std::optional<Screenshot> &screenshot)
{
    if (!screenshot || screenshot->hasRedactions() || screenshot->isPrivate)
        return std::nullopt;
    // A thumbnailPath that is set but empty gives no picture; hiThumbPath is not tried after it.
    const std::optional<QString> &source = screenshot->thumbnailPath ? screenshot->thumbnailPath
                                                                      : screenshot->hiThumbPath;
    if (!source || source->isEmpty())
        return std::nullopt;
    QFile original(*source);
    if (!original.open(QIODevice::ReadOnly))
        return std::nullopt;
    const Result<QString> folder = PrivateTempFolder::makeSubfolder(QString::fromLatin1(folderName));
    if (!folder)
        return std::nullopt;
    // purgeLeftovers() matches this form, so the two must change together. A source named
    // "shot.tar.gz" gives the UUID plus ".gz".
    QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (const QString suffix = QFileInfo(*source).suffix(); !suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    Result<std::unique_ptr<QFile>> copy = PrivateTempFolder::createExclusiveFile(*folder, name);
    if (!copy)
        return std::nullopt;
    QFile &file = **copy;
    const QByteArray bytes = original.readAll();
    // readAll() returns what it got even after a read error, so the error is asked for separately;
    // flush() brings out write errors still waiting in the buffer.
    const bool written = original.error() == QFileDevice::NoError && file.write(bytes) == bytes.size() && file.flush();
    // A file opened from its descriptor has no name of its own.
    const QString path = *folder + QLatin1Char('/') + name;
    file.close();
    if (!written) {
        QFile::remove(path);
        return std::nullopt;
    }
    return path;
}

void NotificationThumbnailAttachment::remove(const QString &copy)
{
    if (copy.isEmpty())
        return;
    const Result<QString> folder = PrivateTempFolder::makeSubfolder(QString::fromLatin1(folderName));
    if (!folder)
        return;
    const QFileInfo info(copy);
    // Only direct children pass: with the folder "/t/n", "/t/n/a.png" is deleted, while
    // "/t/n/x/a.png" has the parent "/t/n/x" and stays.
    if (QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(*folder))
        return;
    QFile::remove(copy);
}

int NotificationThumbnailAttachment::purgeLeftovers()
{
    const Result<QString> folder = PrivateTempFolder::makeSubfolder(QString::fromLatin1(folderName));
    if (!folder)
        return -1;
    const int fd = ::open(QFile::encodeName(*folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // On success the stream owns fd and closedir() closes it, so close() belongs to the failure
    // branch alone.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return -1;
    }
    // make()'s names: an upper-case UUID, then the thumbnail's own suffix if it had one.
    static const QRegularExpression ours(QStringLiteral(
        "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}(\\.[A-Za-z0-9]{1,16})?$"));
    // Gathered first, so that the deletions do not disturb the readdir() walk.
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (ours.match(QString::fromLatin1(name)).hasMatch())
            names.append(name);
    }
    int removed = 0;
    for (const QByteArray &name : names) {
        // Looked at and removed relative to the folder itself, never through a link.
        struct stat info {};
        if (::fstatat(fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)
            || info.st_uid != ::geteuid())
            continue;
        if (::unlinkat(fd, name.constData(), 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace tessaly
