/*
 * Decides whether an edit goes back to the photo library. The source and, where given, the
 * identifier are tested first; the access status counts just for screenshots that pass, so others
 * are skipped without a note whatever the status.
 */
#include "VisionTypes/PhotoLibraryEditPolicy.h"

#include <array>

namespace tessaly::PhotoLibraryEditPolicy {

namespace {

// Imported files, shares, action-button and in-app captures and samples carry identifiers
// of their own; tested in this order.
constexpr std::array<const char16_t *, 5> nonLibraryPrefixes { u"file:", u"shared:", u"actionbutton:",
    u"capture-", u"sample-" };

// Limited access is enough to write. A status not yet determined counts as missing access, like a
// refusal.
PhotoLibraryEditDecision byAuthorization(PhotoLibraryAuthorizationState authorization)
{
    switch (authorization) {
    case PhotoLibraryAuthorizationState::limited:
    case PhotoLibraryAuthorizationState::authorized:
        return PhotoLibraryEditDecision::apply;
    case PhotoLibraryAuthorizationState::notDetermined:
    case PhotoLibraryAuthorizationState::denied:
    case PhotoLibraryAuthorizationState::restricted:
        break;
    }
    return PhotoLibraryEditDecision::skipWithNote;
}

} // namespace

// An identifier is accepted unless a prefix rules it out: "capture-7" gives false, "Capture-7"
// gives true.
bool isPhotoLibraryIdentifier(QStringView sourceLocalId)
{
    for (const char16_t *prefix : nonLibraryPrefixes) {
        if (sourceLocalId.startsWith(QStringView(prefix), Qt::CaseSensitive))
            return false;
    }
    return true;
}

bool isPhotoLibrarySource(ScreenshotSource source)
{
    switch (source) {
    case ScreenshotSource::iphone:
    case ScreenshotSource::ipad:
    case ScreenshotSource::watch:
    case ScreenshotSource::carplay:
        return true;
    case ScreenshotSource::macos:
    case ScreenshotSource::unknown:
        break;
    }
    return false;
}

bool isPhotoLibraryBacked(ScreenshotSource source, QStringView sourceLocalId)
{
    return isPhotoLibrarySource(source) && isPhotoLibraryIdentifier(sourceLocalId);
}

// For callers without an identifier: an imported file from a phone source is not recognised as
// such here.
PhotoLibraryEditDecision decision(ScreenshotSource source, PhotoLibraryAuthorizationState authorization)
{
    if (!isPhotoLibrarySource(source))
        return PhotoLibraryEditDecision::skipSilently;
    return byAuthorization(authorization);
}

// With access denied, a phone screenshot named "file:a" gives skipSilently, while one with no
// listed prefix gives skipWithNote.
PhotoLibraryEditDecision decision(
    ScreenshotSource source, QStringView sourceLocalId, PhotoLibraryAuthorizationState authorization)
{
    if (!isPhotoLibrarySource(source) || !isPhotoLibraryIdentifier(sourceLocalId))
        return PhotoLibraryEditDecision::skipSilently;
    return byAuthorization(authorization);
}

} // namespace tessaly::PhotoLibraryEditPolicy
