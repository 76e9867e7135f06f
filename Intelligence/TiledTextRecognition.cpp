/*
 * Reads a large picture's text band by band and merges it into one result. recognize takes the
 * bands from plan, reads and recognises them one at a time, and lets keepOwnedLines append to one
 * shared list with boxes already in whole-image terms. withoutSeamDuplicates then needs that
 * complete list, because the two copies of a line come from different bands.
 */
#include "Intelligence/TiledTextRecognition.h"

#include "Platform/Vision/NormalizedBox.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace tessaly {

namespace {

// Bands shorter than this would be mostly overlap.
constexpr int shortestBand = 4 * TiledTextRecognition::overlapRows;

// Dividing by the smaller area, not the union, lets a fragment match the full line: a 50 x 20 box
// inside a 100 x 20 one gives 1, not 0.5.
double overlapShare(const QRectF &a, const QRectF &b)
{
    const QRectF common = a.intersected(b);
    const double smaller = std::min(a.width() * a.height(), b.width() * b.height());
    if (common.isEmpty() || smaller <= 0)
        return 0;
    return common.width() * common.height() / smaller;
}

} // namespace

bool TiledTextRecognition::wanted(QSize size, int analysisMaxSide)
{
    // Strictly more than twice: with a limit of 2048, a side of 4096 is not read in bands and 4097
    // is.
    return !size.isEmpty() && std::max(size.width(), size.height()) > 2 * analysisMaxSide;
}

std::vector<TiledTextRecognition::Band> TiledTextRecognition::plan(QSize size, int upscaleMaxWidth)
{
    std::vector<Band> bands;
    if (size.isEmpty())
        return bands;
    const qint64 rowCost = qint64(size.width()) * (size.width() <= upscaleMaxWidth ? 4 : 1);
    // The minimum also keeps the loop below advancing, since each step moves down by the band
    // height less the overlap. At width 1920, counted four times, a band gets 1080 rows.
    const int bandHeight = int(std::max<qint64>(shortestBand, bandPixelBudget / rowCost));
    int top = 0;
    int ownedTop = 0;
    while (true) {
        const int end = std::min(size.height(), top + bandHeight);
        if (end >= size.height()) {
            bands.push_back(Band { top, end - top, ownedTop, size.height() });
            break;
        }
        const int nextTop = end - overlapRows;
        // With 1080-row bands the second starts at 920 and the seam is 1000. One band's
        // ownedBottom is the next one's ownedTop, so owned rows leave no gap.
        const int seam = nextTop + overlapRows / 2;
        bands.push_back(Band { top, end - top, ownedTop, seam });
        top = nextTop;
        ownedTop = seam;
    }
    return bands;
}

void TiledTextRecognition::keepOwnedLines(
    const OCRResult &bandResult, const Band &band, QSize size, std::vector<OCRLine> &lines)
{
    const QSize bandSize(size.width(), band.height);
    for (const OCRLine &line : bandResult.lines) {
        const QRectF inBand = NormalizedBox::toTopLeftPixels(line.boundingBox, bandSize);
        const QRectF inImage = inBand.translated(0, band.top);
        const double middle = inImage.center().y();
        // Half-open, so a middle exactly on the seam belongs to the lower band alone.
        if (middle < band.ownedTop || middle >= band.ownedBottom)
            continue;
        lines.emplace_back(line.text, NormalizedBox::fromTopLeftPixels(inImage, size), line.confidence);
    }
}

std::vector<OCRLine> TiledTextRecognition::withoutSeamDuplicates(std::vector<OCRLine> lines)
{
    std::vector<OCRLine> kept;
    QHash<QString, std::vector<size_t>> byText;
    for (OCRLine &line : lines) {
        std::vector<size_t> &same = byText[line.text];
        const QRectF box = NormalizedBox::toTopLeftPixels(line.boundingBox, QSize(1, 1));
        // Two bands may box one line slightly differently: with a seam at 1000, middles of 999.6
        // above and 1000.4 below are both kept.
        const bool twice = std::any_of(same.begin(), same.end(), [&](size_t index) {
            return overlapShare(box, NormalizedBox::toTopLeftPixels(kept[index].boundingBox, QSize(1, 1)))
                > 0.5;
        });
        if (twice)
            continue;
        // Taken before the push, the size is the index this line is about to get.
        same.push_back(kept.size());
        kept.push_back(std::move(line));
    }
    return kept;
}

OCRResult TiledTextRecognition::recognize(
    VisionRecognizer &recognizer, ImageBandReader &reader, TextRecognitionLevel level, int upscaleMaxWidth)
{
    const QSize size = reader.size();
    std::vector<OCRLine> lines;
    for (const Band &band : plan(size, upscaleMaxWidth)) {
        const QImage rows = reader.band(band.top, band.height);
        // One unreadable band discards the text of the earlier ones too, so a partial result never
        // passes for the whole.
        if (rows.isNull())
            return OCRResult::empty();
        keepOwnedLines(recognizer.recognizeText(rows, level), band, size, lines);
    }
    lines = withoutSeamDuplicates(std::move(lines));
    if (lines.empty())
        return OCRResult::empty();
    QStringList texts;
    for (const OCRLine &line : lines)
        texts.push_back(line.text);
    return OCRResult(texts.join(QLatin1Char('\n')), std::move(lines));
}

} // namespace tessaly
