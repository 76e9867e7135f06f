/*
 * Names the origins and works out the origin of a record. One table serves both directions of the
 * name conversion, so the two cannot drift apart, while originOf() tests the device family, then
 * the local identifier, then the capturing device, and the first match wins.
 */
#include "VisionTypes/ScreenshotOrigin.h"

#include "VisionTypes/Screenshot.h"

#include <array>
#include <utility>

namespace tessaly {

namespace {

constexpr std::array<std::pair<ScreenshotOrigin, const char16_t *>, 3> originNames { {
    { ScreenshotOrigin::thisComputer, u"thisComputer" },
    { ScreenshotOrigin::otherComputers, u"otherComputers" },
    { ScreenshotOrigin::imported, u"imported" },
} };

} // namespace

QString toString(ScreenshotOrigin origin)
{
    for (const auto &[value, name] : originNames) {
        if (value == origin)
            return QString::fromUtf16(name);
    }
    // Reached only by a value outside the table, such as a new case not yet added there.
    return QStringLiteral("thisComputer");
}

std::optional<ScreenshotOrigin> screenshotOriginFromRawValue(QStringView raw)
{
    for (const auto &[value, name] : originNames) {
        if (raw == QStringView(name))
            return value;
    }
    return std::nullopt;
}

ScreenshotOrigin originOf(const Screenshot &screenshot)
{
    // Opened and dropped files get a "file:" local identifier when they are read in; the
    // handheld and car families are only ever recognised in files read in.
    switch (screenshot.source) {
    case ScreenshotSource::iphone:
    case ScreenshotSource::ipad:
    case ScreenshotSource::watch:
    case ScreenshotSource::carplay:
        return ScreenshotOrigin::imported;
    case ScreenshotSource::macos:
    case ScreenshotSource::unknown:
        break;
    }
    // Tested before the device name, so an opened file that also names a capturing device stays
    // `imported`.
    if (screenshot.sourceLocalId.startsWith(QLatin1String("file:")))
        return ScreenshotOrigin::imported;
    // An empty device name counts the same as none, and the record falls through to this computer.
    if (screenshot.deviceMetadata && screenshot.deviceMetadata->capturedOnDevice
        && !screenshot.deviceMetadata->capturedOnDevice->isEmpty())
        return ScreenshotOrigin::otherComputers;
    return ScreenshotOrigin::thisComputer;
}

} // namespace tessaly
