/*
 * Converts device families to their stored strings and back by searching one shared table, so a
 * new case needs a single new row to work in both directions.
 */
#include "VisionTypes/ScreenshotSource.h"

#include <array>
#include <utility>

namespace tessaly {

namespace {

constexpr std::array<std::pair<ScreenshotSource, const char16_t *>, 6> sourceNames { {
    { ScreenshotSource::iphone, u"iphone" },
    { ScreenshotSource::ipad, u"ipad" },
    { ScreenshotSource::macos, u"macos" },
    { ScreenshotSource::watch, u"watch" },
    { ScreenshotSource::carplay, u"carplay" },
    { ScreenshotSource::unknown, u"unknown" },
} };

} // namespace

QString toString(ScreenshotSource source)
{
    for (const auto &[value, name] : sourceNames) {
        if (value == source)
            return QString::fromUtf16(name);
    }
    // Without a row of its own a value is written as "unknown", and its family is lost when it is
    // read back.
    return QStringLiteral("unknown");
}

std::optional<ScreenshotSource> screenshotSourceFromRawValue(QStringView raw)
{
    for (const auto &[value, name] : sourceNames) {
        if (raw == QStringView(name))
            return value;
    }
    return std::nullopt;
}

} // namespace tessaly
