#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace tessaly {

// A text prepared for matching that ignores case and diacritics: every user-perceived character
// (extended grapheme cluster) is decomposed (NFD), loses its non-spacing marks and is case-folded,
// and each unit of the folded text remembers the character it came from. A match found in the
// folded text is thereby reported in the characters the user sees, however the folding changed
// the lengths ("Straße" folds to "strasse", "é" to "e"). Independent of the user's locale, safe on
// any thread; broken surrogates fold as themselves.
class FoldedSearchText {
public:
    // One occurrence, in user-perceived characters from the start of the text: [start, end).
    struct Range {
        qsizetype start = 0;
        qsizetype end = 0;
        friend bool operator==(const Range &, const Range &) = default;
    };

    explicit FoldedSearchText(QStringView text);

    // The folded form of a whole string, for the tokens searched with.
    static QString fold(QStringView text);

    // Every occurrence of `token` (folded with fold()), searched from the start and after each hit
    // from its end, so occurrences never overlap. None for an empty token.
    std::vector<Range> occurrences(QStringView token) const;

    // How many user-perceived characters the text holds.
    qsizetype characterCount() const { return qsizetype(m_characterStarts.size()) - 1; }
    // Where a character starts in the original text, in UTF-16 units; characterCount() gives the
    // text's length.
    qsizetype utf16Offset(qsizetype character) const { return m_characterStarts[size_t(character)]; }

    const QString &folded() const { return m_folded; }

private:
    QString m_folded;
    // For each unit of m_folded, the character it came from.
    std::vector<qsizetype> m_sourceCharacter;
    // UTF-16 start of each character, then the text's length.
    std::vector<qsizetype> m_characterStarts;
};

} // namespace tessaly
