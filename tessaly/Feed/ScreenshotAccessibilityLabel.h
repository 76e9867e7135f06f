#pragma once

#include "VisionTypes/Screenshot.h"

#include <QDateTime>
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
    // "<title>, <origin>, <date line>, <text state>"; `dateLine` is the card's own date line.
    static QString label(const Screenshot &screenshot, const QString &title, const QString &dateLine);
    // Whether the screenshot came in as a file the user opened or dropped (rather than being
    // captured here or found in the screenshot folder).
    static bool isImportedFile(const Screenshot &screenshot);
};

} // namespace tessaly
