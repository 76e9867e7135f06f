#include "VisionTypes/GeneratedNameSanitizer.h"
#include "VisionTypes/Screenshot.h"

#include "Core/DateText.h"

#include <QDate>
#include <QTime>

namespace tessaly {

namespace {

// The last path component loses its final dot and what follows, unless that dot starts
// the component (".png" stays). Trailing slashes go first.
QString deletingPathExtension(QString path)
{
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype componentStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot > componentStart)
        path.truncate(dot);
    return path;
}

} // namespace

bool Screenshot::hasRedactions() const
{
    if (annotationsUnreadable)
        return true;
    if (!annotations)
        return false;
    // Only the region redaction counts; an object redaction (a masked outline) does not. A
    // stroke of an unknown tool may be a newer version's redaction.
    for (const Stroke &stroke : *annotations) {
        if (stroke.tool == Stroke::Tool::redact || stroke.decodedUnknownTool())
            return true;
    }
    return false;
}

bool Screenshot::countsTowardUploadProgress() const
{
    if (trashedAt || isPrivate || isShared || originalIsPlaceholder)
        return false;
    if (syncState == SyncState::uploaded && cloudRecordId)
        return false;
    if (syncState == SyncState::failed)
        return syncAttempts <= 4 && !syncPermanentlyFailed;
    return true;
}

bool Screenshot::hasAnnotations() const
{
    return annotationsUnreadable || (annotations && !annotations->empty());
}

bool Screenshot::canRestoreOriginal(bool hasBackgroundEdit, bool hasBackup) const
{
    if (isShared)
        return false;
    if (annotationsUnreadable)
        return true;
    if ((annotations && !annotations->empty()) || hasBackgroundEdit)
        return true;
    if (photosEditAppliedAt)
        return true;
    return hasBackup;
}

QString Screenshot::displayName() const
{
    if (!hasRedactions() && generatedName && !generatedName->isEmpty()) {
        const std::optional<QString> cleaned
            = GeneratedNameSanitizer::sanitize(deletingPathExtension(*generatedName));
        if (cleaned && !cleaned->isEmpty())
            return *cleaned;
    }
    return fallbackTitle(createdAt);
}

QString Screenshot::fallbackTitle(const QDateTime &when)
{
    return QStringLiteral("tessaly_") + fileNameDateStamp(when);
}

SalientCrop::Alignment Screenshot::salientAlignment(SalientCrop::Alignment defaultAlignment) const
{
    return SalientCrop::alignment(salientRect, defaultAlignment);
}

} // namespace tessaly
