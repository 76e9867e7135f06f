/*
 * Picks one date for an imported image by trying sources in order and stopping at the first that
 * answers. The file name is matched against a single pattern, and the image's bytes are parsed
 * only when that fails. Both helpers return nothing rather than a doubtful date, and choose
 * converts whatever wins to UTC.
 */
#include "Ingestion/ImportedImageDate.h"

#include "Ingestion/ImageMetadataReader.h"

#include <QRegularExpression>

namespace tessaly {

std::optional<QDateTime> ImportedImageDate::fromFileName(const QString &fileName)
{
    // Year, month, day, then (after a separator or " at ") hour, minute and optional second;
    // dashes, dots, underscores, colons or nothing between the parts, grim's "10h11m12s" too.
    static const QRegularExpression pattern(
        QStringLiteral("(?<!\\d)((?:19|20)\\d{2})[-_.]?(\\d{2})[-_.]?(\\d{2})"
                       "(?:[ _T-]+(?:at[ _])?|_?)"
                       "(\\d{2})[-_.:h]?(\\d{2})(?:[-_.:m]?(\\d{2})s?)?(?!\\d)"),
        QRegularExpression::CaseInsensitiveOption);
    // "IMG_20240501_101112" gives 2024, 05, 01, 10, 11, 12; "2024-05-01 10-11" leaves the sixth
    // group empty, read as second 0.
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
        match.captured(6).isEmpty() ? 0 : match.captured(6).toInt());
    // The pattern checks little more than digit counts, so a month 13 or an hour 25 is refused
    // here.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time, Qt::LocalTime);
}

std::optional<QDateTime> ImportedImageDate::fromMetadata(const QByteArray &bytes)
{
    if (auto taken = ImageMetadataReader::exifDateTaken(bytes))
        return taken;
    return ImageMetadataReader::pngCreationTime(bytes);
}

QDateTime ImportedImageDate::choose(
    const QString &fileName, const QByteArray &bytes, const QDateTime &modified, const QDateTime &now)
{
    if (auto named = fromFileName(fileName))
        return named->toUTC();
    if (auto own = fromMetadata(bytes))
        return own->toUTC();
    return modified.isValid() ? modified.toUTC() : now.toUTC();
}

} // namespace tessaly
