/*
 * Provides lower-casing, character classes and splitting into user-perceived characters on top of
 * ICU. The three grapheme functions share one boundary walk, which hands each cluster's end to a
 * callback and stops when that returns false. The walk uses a break iterator kept per thread and
 * falls back to single scalars when ICU gives none.
 */
#include "VisionTypes/UnicodeText.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace tessaly::unicode {

namespace {

// ICU break iterators are not thread-safe; each thread keeps its own, opened on first use.
class CharacterBreaks {
public:
    CharacterBreaks()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        if (U_FAILURE(status)) {
            ubrk_close(m_iterator);
            m_iterator = nullptr;
        }
    }
    ~CharacterBreaks() { ubrk_close(m_iterator); }
    CharacterBreaks(const CharacterBreaks &) = delete;
    CharacterBreaks &operator=(const CharacterBreaks &) = delete;

    // The iterator refers to the text without copying it, so the text has to outlive the walk.
    // Each walk sets its text anew, since the iterator may still point at an earlier one.
    UBreakIterator *over(QStringView text)
    {
        if (!m_iterator)
            return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        ubrk_setText(
            m_iterator, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
        return U_SUCCESS(status) ? m_iterator : nullptr;
    }

private:
    UBreakIterator *m_iterator = nullptr;
};

// One iterator serves the whole thread, so a visitor must not start another grapheme walk: that
// would move the outer walk onto a different text.
CharacterBreaks &threadBreaks()
{
    thread_local CharacterBreaks breaks;
    return breaks;
}

// Cluster boundaries after the start, in order; without ICU each scalar counts alone.
template<class Visit>
void forEachBoundary(QStringView text, Visit visit)
{
    if (UBreakIterator *it = threadBreaks().over(text)) {
        ubrk_first(it);
        for (int32_t end = ubrk_next(it); end != UBRK_DONE; end = ubrk_next(it)) {
            if (!visit(qsizetype(end)))
                return;
        }
        return;
    }
    for (qsizetype i = 0; i < text.size();) {
        i += (QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size()
                 && QChar::isLowSurrogate(text[i + 1].unicode()))
            ? 2
            : 1;
        if (!visit(i))
            return;
    }
}

} // namespace

QString lowercased(QStringView text)
{
    if (text.isEmpty())
        return QString();
    QString result(text.size(), Qt::Uninitialized);
    // Lower-casing can lengthen the text. If 1 unit becomes 2, the first pass overflows and
    // reports 2, the buffer grows, and the second pass fits. The status starts fresh each time
    // because ICU functions do nothing when handed a failed one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = u_strToLower(reinterpret_cast<UChar *>(result.data()), int32_t(result.size()),
            reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), "", &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            result.resize(length);
            continue;
        }
        // A result that fills the buffer exactly only raises a warning about the missing
        // terminator, which is not a failure.
        if (U_FAILURE(status))
            break;
        result.resize(length);
        return result;
    }
    return text.toString().toLower();
}

bool isAlphanumeric(char32_t scalar)
{
    return (U_GET_GC_MASK(UChar32(scalar)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool hasNumericType(char32_t scalar)
{
    return u_getIntPropertyValue(UChar32(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// The views point into the caller's text and are valid only as long as it is.
std::vector<QStringView> graphemeClusters(QStringView text)
{
    std::vector<QStringView> clusters;
    qsizetype start = 0;
    forEachBoundary(text, [&](qsizetype end) {
        clusters.push_back(text.sliced(start, end - start));
        start = end;
        return true;
    });
    return clusters;
}

qsizetype graphemeCount(QStringView text, qsizetype limit)
{
    qsizetype count = 0;
    if (limit <= 0 || text.isEmpty())
        return 0;
    // Stops at the limit: with a limit of 3, the third boundary makes the test 3 < 3 false, so a
    // long text is not walked to its end.
    forEachBoundary(text, [&](qsizetype) { return ++count < limit; });
    return count;
}

QStringView graphemePrefix(QStringView text, qsizetype count)
{
    if (count <= 0)
        return text.first(0);
    qsizetype seen = 0;
    // Stays at the full length when the text runs out first. For "abc" and a count of 2, the
    // second boundary moves it to 2, giving "ab".
    qsizetype cut = text.size();
    forEachBoundary(text, [&](qsizetype end) {
        if (++seen < count)
            return true;
        cut = end;
        return false;
    });
    return text.first(cut);
}

char32_t firstScalar(QStringView text)
{
    if (text.isEmpty())
        return 0;
    UChar32 scalar = 0;
    int32_t index = 0;
    U16_NEXT(reinterpret_cast<const UChar *>(text.utf16()), index, int32_t(text.size()), scalar);
    return char32_t(scalar);
}

} // namespace tessaly::unicode
