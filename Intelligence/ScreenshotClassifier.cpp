/*
 * Derives tags from simple thresholds on word count, line shapes, image measures and counts of
 * faces and barcodes. Each rule is tested on its own, so several tags or none may result, in the
 * fixed order of the tests.
 */
#include "Intelligence/ScreenshotClassifier.h"

#include <QRegularExpression>
#include <QStringList>

namespace tessaly {

namespace {

bool looksLikeCode(const QString &line)
{
    const QString trimmed = line.trimmed();
    // back() below needs a non-empty string.
    if (trimmed.isEmpty())
        return false;
    static const QStringList signs { QStringLiteral("=>"), QStringLiteral("->"), QStringLiteral("=="),
        QStringLiteral("!="), QStringLiteral("::"), QStringLiteral("()"), QStringLiteral("</"),
        QStringLiteral("/>") };
    const QChar last = trimmed.back();
    if (last == QLatin1Char(';') || last == QLatin1Char('{') || last == QLatin1Char('}'))
        return true;
    for (const QString &sign : signs) {
        if (trimmed.contains(sign))
            return true;
    }
    return false;
}

} // namespace

std::vector<ImageTag> ScreenshotClassifier::classify(const Input &input)
{
    const ImageMeasures &m = input.measures;
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const qsizetype words = input.text.fullText.split(whitespace, Qt::SkipEmptyParts).size();
    qsizetype codeLines = 0;
    for (const OCRLine &line : input.text.lines)
        codeLines += looksLikeCode(line.text) ? 1 : 0;
    const qsizetype lines = qsizetype(input.text.lines.size());

    std::vector<ImageTag> tags;
    const auto add
        = [&tags](const char *identifier) { tags.emplace_back(QString::fromLatin1(identifier), 1.0f); };
    if (words >= 5)
        add("text");
    // "document" and "photo" exclude each other through the 40-word limit, and "document" always
    // comes with "text".
    if (words >= 40 && m.meanLuminance >= 0.75 && m.colourfulness < 20)
        add("document");
    // At least 30 percent in whole numbers: one code line of three passes (10 >= 9), one of four
    // does not (10 < 12).
    if (lines >= 3 && codeLines * 10 >= lines * 3)
        add("code");
    if (m.meanLuminance < 0.3 && m.flatFraction >= 0.3)
        add("dark_mode");
    if (m.colourfulness >= 35 && m.flatFraction < 0.25 && words < 40)
        add("photo");
    if (input.faceCount > 0)
        add("people");
    if (input.barcodeCount > 0)
        add("barcode");
    return tags;
}

} // namespace tessaly
