// The named in-memory patches that writers apply after their database write, so the feed shows
// the change before the next window delivery. Each goes through mutateLoadedScreenshot.

#include "tessaly/Store/ScreenshotStore.h"

#include "tessaly/FileStore/IngestStatements.h"

namespace tessaly {

void ScreenshotStore::clearIndexResults(const QUuid &id)
{
    // The function itself is passed as the mutation, so what counts as an index result is decided
    // in IngestStatements and not repeated here.
    mutateLoadedScreenshot(id, &IngestStatements::clearIndexResults);
}

void ScreenshotStore::patchPrivateFlag(const QUuid &id, bool isPrivate)
{
    mutateLoadedScreenshot(id, [isPrivate](Screenshot &s) { s.isPrivate = isPrivate; });
}

void ScreenshotStore::patchAISummary(const QUuid &id, std::optional<QString> summary, int64_t revision)
{
    // Text and revision change together. A nullopt summary clears the text but still records the
    // revision it belongs to.
    mutateLoadedScreenshot(id, [summary = std::move(summary), revision](Screenshot &s) {
        s.aiSummary = summary;
        s.aiSummaryRevision = revision;
    });
}

void ScreenshotStore::patchAestheticsScore(const QUuid &id, double score)
{
    mutateLoadedScreenshot(id, [score](Screenshot &s) { s.aestheticsScore = score; });
}

void ScreenshotStore::patchRecognisedText(const QUuid &id, const std::vector<QString> &tags,
    std::vector<OCRLine> ocrLines, std::optional<Rect> salientRect, bool hasRecognisedText,
    std::optional<double> aestheticsScore)
{
    // Lines are kept in memory only while a search may highlight them.
    const bool searchTextActive = windowSearchFilter().text.has_value();
    // An empty tag list is stored as nullopt, not as an empty vector.
    std::optional<std::vector<QString>> keptTags;
    if (!tags.empty())
        keptTags = tags;
    std::optional<std::vector<OCRLine>> keptLines;
    if (searchTextActive)
        keptLines = std::move(ocrLines);
    // The lambda borrows the locals by reference, so it must run before this method returns. Tags
    // and lines are overwritten even with nullopt, while the rectangle and the score keep their
    // old values when none is passed. With no tags, no active text search and no score, the row
    // loses its tags and lines but keeps its score.
    mutateLoadedScreenshot(id, [&](Screenshot &s) {
        s.tags = keptTags;
        s.ocrLines = keptLines;
        if (salientRect)
            s.salientRect = salientRect;
        s.ocrIndexed = hasRecognisedText;
        if (aestheticsScore)
            s.aestheticsScore = aestheticsScore;
    });
}

void ScreenshotStore::patchContentRevision(const QUuid &id, int64_t contentRevision)
{
    // The generated name and the summary were made from the earlier content, so they are dropped
    // with their revisions, which go back to 0.
    mutateLoadedScreenshot(id, [contentRevision](Screenshot &s) {
        s.contentRevision = contentRevision;
        s.generatedName.reset();
        s.aiSummary.reset();
        s.generatedNameRevision = 0;
        s.aiSummaryRevision = 0;
    });
}

void ScreenshotStore::clearPlaceholderFlagInMemory(const QUuid &id)
{
    mutateLoadedScreenshot(id, [](Screenshot &s) { s.originalIsPlaceholder = false; });
}

void ScreenshotStore::patchGeneratedName(const QUuid &id, std::optional<QString> name, int64_t revision)
{
    mutateLoadedScreenshot(id, [name = std::move(name), revision](Screenshot &s) {
        s.generatedName = name;
        s.generatedNameRevision = revision;
    });
}

} // namespace tessaly
