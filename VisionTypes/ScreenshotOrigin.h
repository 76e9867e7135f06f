#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <optional>

namespace tessaly {

class Screenshot;

// Where a screenshot came into the library, as the feed's filter offers it: captured on this
// computer (by us, or found in this computer's screenshot folder), captured on another of the
// user's computers and brought in by sync, or read in from a file the user opened or dropped
// (which includes every phone, tablet, watch or car screenshot). Derived from stored values
// only; the stored device family is not touched. The raw strings are the saved filter's.
enum class ScreenshotOrigin { thisComputer, otherComputers, imported };

QString toString(ScreenshotOrigin origin);
// Exact, case-sensitive; absent for a string that names no case.
std::optional<ScreenshotOrigin> screenshotOriginFromRawValue(QStringView raw);

// The origin of a record in memory. AppDatabaseFeedQuery::originExpression() is the same rule in
// SQL; the two must agree.
ScreenshotOrigin originOf(const Screenshot &screenshot);

inline size_t qHash(ScreenshotOrigin origin, size_t seed = 0) noexcept
{
    return ::qHash(int(origin), seed);
}

} // namespace tessaly
