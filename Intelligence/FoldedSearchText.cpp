#include "Intelligence/FoldedSearchText.h"

#include "VisionTypes/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace tessaly {

namespace {

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Appends the folded form of one character (or of any text) to `out`.
void appendFolded(QStringView text, QString &out)
{
    if (isAscii(text)) {
        for (QChar c : text)
            out.append(c.unicode() >= u'A' && c.unicode() <= u'Z' ? QChar(c.unicode() + 32) : c);
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *nfd = unorm2_getNFDInstance(&status);
    if (U_FAILURE(status)) {
        out.append(text.toString().toCaseFolded());
        return;
    }
    const auto *source = reinterpret_cast<const UChar *>(text.utf16());
    const auto sourceLength = int32_t(text.size());
    std::vector<UChar> decomposed(size_t(sourceLength) * 4 + 4);
    int32_t length
        = unorm2_normalize(nfd, source, sourceLength, decomposed.data(), int32_t(decomposed.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        decomposed.resize(size_t(length));
        length = unorm2_normalize(nfd, source, sourceLength, decomposed.data(), length, &status);
    }
    if (U_FAILURE(status)) {
        out.append(text.toString().toCaseFolded());
        return;
    }
    // Marks dropped; broken surrogates stay as they are.
    std::vector<UChar> bare;
    bare.reserve(size_t(length));
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        const int32_t start = i;
        U16_NEXT(decomposed.data(), i, length, c);
        if (u_charType(c) == U_NON_SPACING_MARK)
            continue;
        bare.insert(bare.end(), decomposed.begin() + start, decomposed.begin() + i);
    }
    if (bare.empty())
        return;
    std::vector<UChar> folded(bare.size() * 3 + 4);
    status = U_ZERO_ERROR;
    const int32_t foldedLength = u_strFoldCase(folded.data(), int32_t(folded.size()), bare.data(),
        int32_t(bare.size()), U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) {
        out.append(reinterpret_cast<const QChar *>(bare.data()), qsizetype(bare.size()));
        return;
    }
    out.append(reinterpret_cast<const QChar *>(folded.data()), foldedLength);
}

} // namespace

QString FoldedSearchText::fold(QStringView text)
{
    QString out;
    out.reserve(text.size());
    appendFolded(text, out);
    return out;
}

FoldedSearchText::FoldedSearchText(QStringView text)
{
    m_folded.reserve(text.size());
    m_sourceCharacter.reserve(size_t(text.size()));
    const std::vector<QStringView> characters = unicode::graphemeClusters(text);
    m_characterStarts.reserve(characters.size() + 1);
    for (const QStringView character : characters) {
        const qsizetype index = qsizetype(m_characterStarts.size());
        m_characterStarts.push_back(qsizetype(character.data() - text.data()));
        appendFolded(character, m_folded);
        m_sourceCharacter.resize(size_t(m_folded.size()), index);
    }
    m_characterStarts.push_back(text.size());
}

std::vector<FoldedSearchText::Range> FoldedSearchText::occurrences(QStringView token) const
{
    std::vector<Range> found;
    if (token.isEmpty())
        return found;
    for (qsizetype at = m_folded.indexOf(token); at >= 0 && at < m_folded.size();
         at = m_folded.indexOf(token, at + token.size())) {
        const qsizetype last = at + token.size() - 1;
        found.push_back({ m_sourceCharacter[size_t(at)], m_sourceCharacter[size_t(last)] + 1 });
    }
    return found;
}

} // namespace tessaly
