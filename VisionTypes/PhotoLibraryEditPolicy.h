#pragma once

#include "VisionTypes/PhotoLibraryAuthorizationState.h"
#include "VisionTypes/PhotoLibraryEditDecision.h"
#include "VisionTypes/ScreenshotSource.h"

#include <QStringView>

// The rules that decide whether a screenshot's edit is written back to its photo-library
// asset. Main-thread callers only (the library store).
namespace tessaly::PhotoLibraryEditPolicy {

// True unless the identifier starts with one of the prefixes of identifiers that name no
// photo-library asset ("file:", "shared:", "actionbutton:", "capture-", "sample-"). The test is
// case-sensitive.
bool isPhotoLibraryIdentifier(QStringView sourceLocalId);
// Phones, tablets, watches and car screens come from the photo library; Mac and unknown do not.
bool isPhotoLibrarySource(ScreenshotSource source);
bool isPhotoLibraryBacked(ScreenshotSource source, QStringView sourceLocalId);

PhotoLibraryEditDecision decision(ScreenshotSource source, PhotoLibraryAuthorizationState authorization);
PhotoLibraryEditDecision decision(
    ScreenshotSource source, QStringView sourceLocalId, PhotoLibraryAuthorizationState authorization);

} // namespace tessaly::PhotoLibraryEditPolicy
