#include "tessaly/Notifications/NotificationThumbnailAttachment.h"

#include "Core/PrivateTempFolder.h"
#include "VisionTypes/Screenshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace tessaly {

std::optional<QString> NotificationThumbnailAttachment::make(const std::optional<Screenshot> &screenshot)
{
    if (!screenshot || screenshot->hasRedactions() || screenshot->isPrivate)
        return std::nullopt;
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
    QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (const QString suffix = QFileInfo(*source).suffix(); !suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    Result<std::unique_ptr<QFile>> copy = PrivateTempFolder::createExclusiveFile(*folder, name);
    if (!copy)
        return std::nullopt;
    QFile &file = **copy;
    const QByteArray bytes = original.readAll();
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
    if (QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(*folder))
        return;
    QFile::remove(copy);
}

} // namespace tessaly
