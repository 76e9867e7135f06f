#include "Intelligence/ScreenshotSequencePosition.h"

namespace tessaly {

QString ScreenshotSequencePosition::promptDescription() const
{
    // The prompt is written in English whatever the interface language, so it is not translated.
    if (isScrolledSequence)
        return QStringLiteral("Part of one page captured in %1 scrolling screenshots; this is number %2")
            .arg(total)
            .arg(index);
    return QStringLiteral("Part of a burst of %1 screenshots captured together; this is number %2")
        .arg(total)
        .arg(index);
}

} // namespace tessaly
