/*
 * Turns a screenshot's text into a set of word tokens and lays that set out as a sorted list, so
 * that the overlap of two screenshots can be counted in one merge. Each constructor fills the
 * token set first and derives the list from it. Both overlap functions run the same merge and
 * differ only in when they let it stop.
 */
#include "VisionTypes/ScreenshotClusterContentInputs.h"
#include "VisionTypes/ScreenshotClusterTokenOverlap.h"

#include "VisionTypes/RecordEquality.h"
#include "VisionTypes/UnicodeText.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tessaly {

// Even without tokens the list pointer is set, because orderedTokens() dereferences it unchecked.
ScreenshotClusterContentInputs::ScreenshotClusterContentInputs(QUuid id)
    : m_id(id)
    , m_orderedTokens(ordered({}))
{
}

// The initialisers read members, not the moved-from parameters, and so depend on the declaration
// order: text, then tokens, then ordered list.
ScreenshotClusterContentInputs::ScreenshotClusterContentInputs(
    QUuid id, std::optional<QString> safeText, std::optional<QByteArray> safeFeaturePrint)
    : m_id(id)
    , m_safeText(std::move(safeText))
    , m_safeFeaturePrint(std::move(safeFeaturePrint))
    , m_tokens(tokens(m_safeText))
    , m_orderedTokens(ordered(m_tokens))
{
}

ScreenshotClusterContentInputs::ScreenshotClusterContentInputs(QUuid id, std::optional<QString> safeText,
    std::optional<QByteArray> safeFeaturePrint, QSet<QString> tokens)
    : m_id(id)
    , m_safeText(std::move(safeText))
    , m_safeFeaturePrint(std::move(safeFeaturePrint))
    , m_tokens(std::move(tokens))
    , m_orderedTokens(ordered(m_tokens))
{
}

std::shared_ptr<const ScreenshotClusterContentInputs::OrderedTokens> ScreenshotClusterContentInputs::ordered(
    const QSet<QString> &tokens)
{
    if (tokens.isEmpty()) {
        // All empty sets share this one list, so records without tokens cost no allocation here.
        static const std::shared_ptr<const OrderedTokens> none = std::make_shared<const OrderedTokens>();
        return none;
    }
    struct Entry {
        size_t hash;
        // Borrows the characters of a string in the set, which stays unchanged until they are
        // copied into the list below.
        QStringView text;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(tokens.size()));
    size_t units = 0;
    for (const QString &token : tokens) {
        // The fixed seed gives equal tokens the same hash in every list; the merge compares hashes
        // across lists and relies on that.
        entries.push_back(Entry { qHash(token, 0), token });
        units += size_t(token.size());
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.hash != b.hash ? a.hash < b.hash : a.text < b.text;
    });
    OrderedTokens list;
    list.m_hashes.reserve(entries.size());
    list.m_ends.reserve(entries.size());
    list.m_units.reserve(units);
    for (const Entry &entry : entries) {
        list.m_hashes.push_back(entry.hash);
        list.m_units.insert(list.m_units.end(), entry.text.utf16(), entry.text.utf16() + entry.text.size());
        // Records the running total after the append. If "cat" is stored before "menu", the ends
        // are 3 and 7, and text(1) spans units 3 to 7.
        list.m_ends.push_back(list.m_units.size());
    }
    return std::make_shared<const OrderedTokens>(std::move(list));
}

namespace {

// Counts the tokens both lists hold in one merge, while `goOn(common, left)` allows (`left`: the
// fewest tokens either list has still to offer).
template<class GoOn>
qsizetype countCommon(const ScreenshotClusterContentInputs::OrderedTokens &a,
    const ScreenshotClusterContentInputs::OrderedTokens &b, GoOn goOn)
{
    qsizetype common = 0;
    size_t x = 0;
    size_t y = 0;
    // The shorter remainder caps how many matches can still follow, since each match uses up one
    // token from both lists.
    while (x < a.size() && y < b.size() && goOn(common, qsizetype(std::min(a.size() - x, b.size() - y)))) {
        const size_t hashX = a.hash(x), hashY = b.hash(y);
        if (hashX != hashY) {
            // The smaller hash cannot occur later in the other ascending list, so its token is
            // unmatched and is skipped. With hashes 2, 5, 9 against 5, 9, the 2 is passed over
            // before the texts at 5 and 9 are compared.
            hashX < hashY ? ++x : ++y;
            continue;
        }
        // Equal hashes: almost always the same text, which a plain comparison of the code units
        // confirms; otherwise the texts order the step, as they ordered the lists.
        const QStringView textX = a.text(x), textY = b.text(y);
        if (textX.size() == textY.size()
            && std::memcmp(textX.utf16(), textY.utf16(), size_t(textX.size()) * sizeof(char16_t)) == 0) {
            ++common;
            ++x;
            ++y;
        } else {
            textX < textY ? ++x : ++y;
        }
    }
    return common;
}

} // namespace

qsizetype ScreenshotClusterContentInputs::commonCount(const OrderedTokens &a, const OrderedTokens &b)
{
    return countCommon(a, b, [](qsizetype, qsizetype) { return true; });
}

bool shareAtLeast(const ScreenshotClusterContentInputs::OrderedTokens &a,
    const ScreenshotClusterContentInputs::OrderedTokens &b, qsizetype enough)
{
    // Stops once enough matches are found or can no longer be reached. With 4 and 10 tokens and
    // `enough` 3, two unmatched tokens skipped in the shorter list leave at most 2 matches, so the
    // answer is already false. The count may be partial, but it falls on the right side of
    // `enough`. Zero or less is met at once, even by empty lists.
    return countCommon(a, b, [enough](qsizetype common, qsizetype left) { return common < enough && common + left >= enough; })
        >= enough;
}

QSet<QString> ScreenshotClusterContentInputs::tokens(const std::optional<QString> &text)
{
    QSet<QString> result;
    if (!text || text->isEmpty())
        return result;

    // Lower-casing comes before splitting because it can change the length; all positions below
    // refer to the lowered text.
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
        // A surrogate pair is joined into one scalar before it is classified; an unpaired
        // surrogate is classified as it stands.
        if (QChar::isHighSurrogate(scalar) && i < lowered.size() && lowered[i].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(char16_t(scalar), lowered[i].unicode());
            ++i;
        }
        if (!unicode::isAlphanumeric(scalar)) {
            // The piece ends before the separator and the next starts after all its units.
            // Adjacent separators yield empty pieces, which `keep` drops. "Pay 20 EUR" gives "pay"
            // and "eur"; "20" is too short.
            keep(pieceStart, at);
            pieceStart = i;
        }
    }
    // Text that does not end in a separator still has its last piece open here.
    keep(pieceStart, lowered.size());
    return result;
}

bool operator==(const ScreenshotClusterContentInputs &a, const ScreenshotClusterContentInputs &b)
{
    // Tokens are compared as well as the text because one constructor accepts them from the
    // caller. The ordered list follows from the tokens, and comparing its pointer would make
    // separately built equals differ.
    return a.m_id == b.m_id && textEquivalent(a.m_safeText, b.m_safeText)
        && a.m_safeFeaturePrint == b.m_safeFeaturePrint && a.m_tokens == b.m_tokens;
}

} // namespace tessaly
