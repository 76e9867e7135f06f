/*
 * Derives the cache key, source file, export folder and file name for dragging a screenshot out.
 * The functions keep no state of their own; the key built from the identifier and edit time is
 * meant to be passed on to the folder function.
 */
#include "tessaly/DragOut/DragExportFiles.h"

#include "Core/ExportFileName.h"
#include "Core/PrivateFolder.h"
#include "Core/PrivateTempFolder.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/Export/ShareExportCopy.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <charconv>
#include <vector>

namespace tessaly {

// 1700000000.25 stays as it is and 1700000000 becomes "1700000000.0". A number too long for the
// buffer in plain notation yields no text and ends as "0.0".
QString DragExportFiles::shortestDecimal(double seconds)
{
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, written.ec == std::errc() ? int(written.ptr - buffer) : 0);
    if (text.isEmpty())
        text = QStringLiteral("0");
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

QString DragExportFiles::dragCacheKey(const Screenshot &screenshot)
{
    // Milliseconds are divided as a double, so two edits within the same second still get
    // different keys.
    const double seconds
        = screenshot.editedAt ? double(screenshot.editedAt->toMSecsSinceEpoch()) / 1000.0 : 0.0;
    return screenshot.id().toString(QUuid::WithoutBraces).toUpper() + u'-' + shortestDecimal(seconds);
}

std::optional<QString> DragExportFiles::localExportFile(const Screenshot &screenshot)
{
    std::vector<QString> candidates;
    if (screenshot.originalPath)
        candidates.push_back(AppFileLocations::displayImagePath(*screenshot.originalPath));
    if (screenshot.thumbnailPath)
        candidates.push_back(*screenshot.thumbnailPath);
    // Order is preference: the thumbnail is used only when the original's file is missing. A
    // folder at the path does not count.
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> DragExportFiles::exportFolder(const QString &key)
{
    const Result<QString> root = PrivateTempFolder::makeSubfolder(exportFolderName);
    if (!root)
        return std::nullopt;
    // The key is appended unchanged, so it must be a valid single path component, as the drag
    // cache key is.
    const QString folder = root.value() + u'/' + key;
    if (!PrivateFolder::ensure(folder))
        return std::nullopt;
    return folder;
}

QString DragExportFiles::pngFileName(const Screenshot &screenshot)
{
    // The C locale keeps the digits independent of the user's settings, while the time itself is
    // local: 14:07:09 ends the name as "at_14.07.09", without colons.
    const QString dated = QStringLiteral("Tessaly_")
        + QLocale::c().toString(
            screenshot.createdAt.toLocalTime(), QStringLiteral("yyyy-MM-dd_'at'_HH.mm.ss"));
    return ShareExportCopy::shareFileName(
        exportFileName(screenshot.displayName(), dated), QStringLiteral("image/png"));
}

} // namespace tessaly
