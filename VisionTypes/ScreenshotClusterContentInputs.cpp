#include "VisionTypes/ScreenshotClusterContentInputs.h"

#include "VisionTypes/RecordEquality.h"
#include "VisionTypes/UnicodeText.h"

#include <utility>

namespace tessaly {

ScreenshotClusterContentInputs::ScreenshotClusterContentInputs(QUuid id)
    : m_id(id)
{
}

ScreenshotClusterContentInputs::ScreenshotClusterContentInputs(
    QUuid id, std::optional<QString> safeText, std::optional<QByteArray> safeFeaturePrint)
    : m_id(id)
    , m_safeText(std::move(safeText))
    , m_safeFeaturePrint(std::move(safeFeaturePrint))
    , m_tokens(tokens(m_safeText))
{
}

ScreenshotClusterContentInputs::ScreenshotClusterContentInputs(QUuid id, std::optional<QString> safeText,
    std::optional<QByteArray> safeFeaturePrint, QSet<QString> tokens)
    : m_id(id)
    , m_safeText(std::move(safeText))
    , m_safeFeaturePrint(std::move(safeFeaturePrint))
    , m_tokens(std::move(tokens))
{
}

QSet<QString> ScreenshotClusterContentInputs::tokens(const std::optional<QString> &text)
{
    QSet<QString> result;
    if (!text || text->isEmpty())
        return result;

    const QString lowered = unicode::lowercased(*text);
    const auto keep = [&](qsizetype begin, qsizetype end) {
        const QStringView piece = QStringView(lowered).sliced(begin, end - begin);
        // Fewer than three UTF-16 units can never make three characters.
        if (piece.size() >= 3 && unicode::graphemeCount(piece, 3) >= 3)
            result.insert(piece.toString());
    };

    // Every scalar that is not a letter, mark or number ends a piece on its own.
    qsizetype pieceStart = 0;
    for (qsizetype i = 0; i < lowered.size();) {
        const qsizetype at = i;
        char32_t scalar = lowered[i].unicode();
        ++i;
        if (QChar::isHighSurrogate(scalar) && i < lowered.size() && lowered[i].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(char16_t(scalar), lowered[i].unicode());
            ++i;
        }
        if (!unicode::isAlphanumeric(scalar)) {
            keep(pieceStart, at);
            pieceStart = i;
        }
    }
    keep(pieceStart, lowered.size());
    return result;
}

bool operator==(const ScreenshotClusterContentInputs &a, const ScreenshotClusterContentInputs &b)
{
    return a.m_id == b.m_id && textEquivalent(a.m_safeText, b.m_safeText)
        && a.m_safeFeaturePrint == b.m_safeFeaturePrint && a.m_tokens == b.m_tokens;
}

} // namespace tessaly
