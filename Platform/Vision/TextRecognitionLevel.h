#pragma once

#include <QString>

namespace tessaly {

// How hard text recognition tries. "accurate" is what the indexer stores and what the quality
// of synced results is measured against; "fast" trades recall on small text for speed.
enum class TextRecognitionLevel { fast, accurate };

inline QString textRecognitionLevelName(TextRecognitionLevel level)
{
    return level == TextRecognitionLevel::accurate ? QStringLiteral("accurate") : QStringLiteral("fast");
}

} // namespace tessaly
