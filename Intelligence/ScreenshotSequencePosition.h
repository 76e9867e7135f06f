#pragma once

#include <QString>

namespace tessaly {

// Where one screenshot stands in its stack: 1-based among the members ordered oldest first.
struct ScreenshotSequencePosition {
    int index = 0;
    int total = 0;
    bool isScrolledSequence = false;

    // The sentence the summary prompt carries, without a final full stop.
    QString promptDescription() const;

    friend bool operator==(const ScreenshotSequencePosition &, const ScreenshotSequencePosition &) = default;
};

} // namespace tessaly
