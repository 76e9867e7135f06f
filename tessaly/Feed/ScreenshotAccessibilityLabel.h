#pragma once

#include "VisionTypes/Screenshot.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tessaly {

// What a screen reader says for a screenshot's card: its title, where it came from, when it was
// taken and whether its text has been read, so a list of cards can be told apart by ear and not
// only by title. Texts name this desktop's origins (this computer, imported files), never the
// device families the stored source values carry.
struct ScreenshotAccessibilityLabel {
    // "Screenshot from this computer", "Imported screenshot", "Screenshot from a phone", …;
    // "Private " goes first for a private screenshot.
    static QString origin(const Screenshot &screenshot);
    // "Text recognition done" or "Text recognition pending".
    static QString textState(const Screenshot &screenshot);
    // The spoken name of a screenshot's card and of its preview: "Private " for a private one,
    // where it came from, then when it was taken: the abbreviated date and the short time in the
    // current locale ("Screenshot from this computer, Mar 1, 2025, 8:00 AM").
    static QString spoken(const Screenshot &screenshot, const QLocale &locale = QLocale());
    // The date as `spoken` says it: the locale's long date with the month abbreviated and no
    // weekday, then its short time.
    static QString abbreviatedDateTime(const QDateTime &when, const QLocale &locale);
    // Whether the screenshot came in as a file the user opened or dropped (rather than being
    // captured here or found in the screenshot folder).
    static bool isImportedFile(const Screenshot &screenshot);
};

} // namespace tessaly
