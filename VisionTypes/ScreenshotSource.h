#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <optional>

namespace tessaly {

// The device family a screenshot came from; reached as Screenshot::Source. It lives in its own
// header so that the device facts (which infer a source) need not include the whole record.
// The raw strings are stored and exchanged.
enum class ScreenshotSource { iphone, ipad, macos, watch, carplay, unknown };

QString toString(ScreenshotSource source);
// Exact, case-sensitive; absent for a string that names no case.
std::optional<ScreenshotSource> screenshotSourceFromRawValue(QStringView raw);

inline size_t qHash(ScreenshotSource source, size_t seed = 0) noexcept
{
    return ::qHash(int(source), seed);
}

} // namespace tessaly
