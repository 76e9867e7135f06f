#include "tessaly/Export/ShareExportCopy.h"

#include "Core/ExportFileName.h"
#include "Core/PrivateFolder.h"
#include "Core/PrivateTempFolder.h"
#include "Core/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUuid>

#include <array>
#include <utility>

namespace tessaly {

namespace {

// Our own table of image types: the desktop's MIME database names "jpg" first for JPEG, where
// the copies are written "jpeg".
constexpr std::array<std::pair<const char *, const char *>, 8> imageExtensions { {
    { "image/png", "png" },
    { "image/jpeg", "jpeg" },
    { "image/heic", "heic" },
    { "image/heif", "heic" },
    { "image/gif", "gif" },
    { "image/tiff", "tiff" },
    { "image/webp", "webp" },
    { "image/bmp", "bmp" },
} };

// The extensions whose type is checked against the wanted one, and the type each names.
QString typeOfKnownExtension(const QString &lowerExtension)
{
    if (lowerExtension == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (lowerExtension == QLatin1String("jpg") || lowerExtension == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (lowerExtension == QLatin1String("heic"))
        return QStringLiteral("image/heic");
    return {};
}

bool copyBytes(const QString &from, const QString &folder, const QString &name)
{
    QFile source(from);
    if (!QFileInfo(from).isFile() || !source.open(QIODevice::ReadOnly))
        return false;
    auto created = PrivateTempFolder::createExclusiveFile(folder, name);
    if (!created)
        return false;
    QFile &target = *created.value();
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() || target.write(chunk) != chunk.size()) {
            target.close();
            QFile::remove(QDir(folder).filePath(name));
            return false;
        }
    }
    return target.flush();
}

} // namespace

QString ShareExportCopy::sanitizedShareName(const QString &name)
{
    return safeFileName(name);
}

QString ShareExportCopy::preferredExtension(const QString &mimeType)
{
    for (const auto &[type, extension] : imageExtensions) {
        if (mimeType == QLatin1String(type))
            return QString::fromLatin1(extension);
    }
    const QString suffix = QMimeDatabase().mimeTypeForName(mimeType).preferredSuffix();
    return suffix.isEmpty() ? QStringLiteral("png") : suffix;
}

QString ShareExportCopy::shareFileName(const QString &name, const QString &mimeType)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot >= 0 && !name.mid(dot).contains(u'/') ? name.mid(dot + 1) : QString();
    QString base = name;
    const QString knownType = typeOfKnownExtension(extension.toLower());
    if (!knownType.isEmpty()) {
        if (knownType == mimeType)
            return name;
        base = name.left(name.size() - extension.size() - 1);
    }
    return base + u'.' + preferredExtension(mimeType);
}

QString ShareExportCopy::contentType(const QString &path)
{
    // The bytes first: a JPEG named ".png" is a JPEG.
    const QMimeDatabase types;
    for (const auto mode : { QMimeDatabase::MatchContent, QMimeDatabase::MatchExtension }) {
        const QMimeType type = types.mimeTypeForFile(path, mode);
        // Only image readers are trusted with the bytes; anything else is named by its extension.
        const bool usable = mode == QMimeDatabase::MatchContent
            ? type.name().startsWith(QLatin1String("image/"))
            : type.isValid() && !type.isDefault();
        if (usable)
            return type.name();
    }
    return QStringLiteral("image/png");
}

QString ShareExportCopy::makeShareExportCopy(const QString &path, const QString &name)
{
    const QString sanitized = sanitizedShareName(name);
    if (sanitized.isEmpty())
        return path;
    const QString fileName = shareFileName(sanitized, contentType(path));
    const Result<QString> exports = PrivateTempFolder::makeSubfolder(exportFolderName);
    if (!exports)
        return path;
    // A folder of its own per copy, so two copies of one name never meet.
    const QString folder = exports.value() + u'/' + uuidText(QUuid::createUuid());
    if (!PrivateFolder::ensure(folder))
        return path;
    if (!copyBytes(path, folder, fileName))
        return path;
    return QDir(folder).filePath(fileName);
}

} // namespace tessaly
