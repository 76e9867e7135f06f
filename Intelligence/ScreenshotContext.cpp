/*
 * Gathers what is known about one screenshot and renders it as a bounded block of prompt text. The
 * snapshot supplies text, lines, tags and capture time; the other optional details add a line only
 * when they are set. Each lengthy part has its own limit, and the joined result is cut once more,
 * so the order of the lines decides what is lost first.
 */
#include "Intelligence/ScreenshotContext.h"

#include "Core/DateText.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"
#include "VisionTypes/UnicodeText.h"

#include <algorithm>

namespace tessaly {

namespace {

constexpr int maxTags = 8;
constexpr int maxBarcodes = 3;
constexpr int barcodeCut = 200;
constexpr int maxPhrases = 5;
constexpr int phraseCut = 120;
constexpr int tableCut = 300;
constexpr int topLineCount = 3;
constexpr int topLineCut = 80;
constexpr int textCut = 1000;
constexpr int materialCut = 1600;

QString cut(QStringView text, int characters)
{
    return unicode::graphemePrefix(text, characters).toString();
}

// Trimmed of spaces and tabs, line breaks kept.
QStringView trimmedOfSpaces(QStringView text)
{
    // Line breaks count as white space for QChar, so they are excluded by hand. Trimming stops at
    // the first one: a tab, a line feed and a word lose only the tab.
    auto isSpace = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r' && c != u'\u2028' && c != u'\u2029'
                                     && c != u'\u000B' && c != u'\u000C' && c != u'\u0085'; };
    while (!text.isEmpty() && isSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isSpace(text.back()))
        text.chop(1);
    return text;
}

// A character limit of 0 means that values are kept uncut.
template<class T>
QStringList firstCut(const std::vector<T> &values, int count, int characters)
{
    QStringList kept;
    for (size_t i = 0; i < values.size() && int(i) < count; ++i)
        kept << (characters > 0 ? cut(values[i], characters) : QString(values[i]));
    return kept;
}

} // namespace

ScreenshotContext ScreenshotContext::fromSnapshot(
    const RedactionSafeScreenshotSnapshot &snapshot, int pixelWidth, int pixelHeight)
{
    ScreenshotContext context;
    // Absent snapshot fields become empty values, so later checks need only test for emptiness.
    context.ocrText = snapshot.safeText.value_or(QString());
    context.ocrLines = snapshot.safeLines.value_or(std::vector<OCRLine> {});
    context.tags = snapshot.safeTags.value_or(std::vector<QString> {});
    context.pixelWidth = pixelWidth;
    context.pixelHeight = pixelHeight;
    context.createdAt = snapshot.createdAt;
    return context;
}

bool ScreenshotContext::hasSummarizableContent() const
{
    // Size, capture time, platform and app alone do not count as content, nor does text made only
    // of white space.
    return !ocrText.trimmed().isEmpty() || !tags.empty() || !barcodePayloads.empty() || !detectedData.empty()
        || !documentTables.empty();
}

QStringList ScreenshotContext::topTextLines() const
{
    std::vector<const OCRLine *> lines;
    for (const OCRLine &line : ocrLines) {
        // Blank lines are dropped before sorting, so they cannot use up one of the few places.
        if (!line.text.trimmed().isEmpty())
            lines.push_back(&line);
    }
    // The top edge in a bottom-left space is the largest y.
    std::stable_sort(lines.begin(), lines.end(), [](const OCRLine *a, const OCRLine *b) {
        // Compares y + height, not y: a box at 0.70 with height 0.10 reaches 0.80 and comes before
        // one at 0.75 with height 0.02. Lines with equal tops keep their recognised order.
        return a->boundingBox.y + a->boundingBox.height > b->boundingBox.y + b->boundingBox.height;
    });
    QStringList texts;
    for (size_t i = 0; i < lines.size() && int(i) < topLineCount; ++i)
        texts << cut(trimmedOfSpaces(lines[i]->text), topLineCut);
    return texts;
}

QString ScreenshotContext::promptMaterial(const QLocale &locale) const
{
    QStringList lines;
    // Date and time both come from the converted value, so they agree near midnight: 23:30 UTC
    // shows as 01:30 on the next day at UTC+2.
    const QDateTime local = createdAt.toLocalTime();
    lines << QStringLiteral("- Captured: ") + abbreviatedDateText(local.date(), locale) + QStringLiteral(", ")
            + locale.toString(local.time(), QLocale::ShortFormat);
    lines << QStringLiteral("- Pixel size: %1 x %2").arg(pixelWidth).arg(pixelHeight);
    if (platform && !platform->isEmpty())
        lines << QStringLiteral("- Captured on: ") + *platform;
    if (appName && !appName->isEmpty())
        lines << QStringLiteral("- Captured from app: ") + *appName;
    if (sequence)
        lines << QStringLiteral("- ") + sequence->promptDescription();
    if (!tags.empty())
        lines << QStringLiteral("- Scene tags: ") + firstCut(tags, maxTags, 0).join(QStringLiteral(", "));
    if (!barcodePayloads.empty())
        lines << QStringLiteral("- QR / barcode contents: ")
                + firstCut(barcodePayloads, maxBarcodes, barcodeCut).join(QStringLiteral(" | "));
    if (!detectedData.empty())
        lines << QStringLiteral("- Actionable data found on it: ")
                + firstCut(detectedData, maxPhrases, phraseCut).join(QStringLiteral(" | "));
    // Only the first table is used, and the limit applies to its text without the label.
    if (!documentTables.empty())
        lines << QStringLiteral("- Table data on it:\n") + cut(documentTables.front().tabSeparatedText(), tableCut);
    const QStringList top = topTextLines();
    if (!top.isEmpty())
        lines << QStringLiteral("- Text at the top of the screenshot: ") + top.join(QStringLiteral(" / "));
    const QString text = ocrText.trimmed();
    if (!text.isEmpty())
        lines << QStringLiteral("- All text on the screenshot:\n") + cut(text, textCut);
    // The separate limits can add up to more than this one: barcodes 3 * 200, data 5 * 120 and a
    // table of 300 already make 1500 of 1600. The full text comes last, so it is shortened before
    // anything else.
    return cut(lines.join(u'\n'), materialCut);
}

} // namespace tessaly
