/*
 * Wraps ICU's C regex interface. The constructor compiles the pattern once; each search then
 * clones the compiled expression, points the clone at the caller's text and closes it at the end,
 * so the object itself stays unchanged by searching. matches collects what forEachMatch visits,
 * while matchesWhole runs its own anchored test. A pattern that did not compile leaves a null
 * handle, which the searches treat as no match.
 */
#include "Intelligence/IcuRegex.h"

#include <unicode/uregex.h>

namespace tessaly {

namespace {
// ICU's limits per search: the time limit counts match-engine steps (roughly milliseconds on
// this class of machine), the stack limit bounds backtracking memory.
constexpr int32_t timeLimit = 200;
constexpr int32_t stackLimit = 1 << 20;
} // namespace

IcuRegex::IcuRegex(const QString &pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    m_regex = uregex_open(reinterpret_cast<const UChar *>(pattern.utf16()), int32_t(pattern.size()), 0,
        &parseError, &status);
    if (U_FAILURE(status)) {
        if (m_regex)
            uregex_close(m_regex);
        m_regex = nullptr;
        return;
    }
    uregex_setTimeLimit(m_regex, timeLimit, &status);
    uregex_setStackLimit(m_regex, stackLimit, &status);
}

IcuRegex::~IcuRegex()
{
    if (m_regex)
        uregex_close(m_regex);
}

void IcuRegex::forEachMatch(QStringView text, const std::function<bool(const Match &)> &visit) const
{
    // Empty text gives no match even for a pattern that can match nothing: a* finds none here, yet
    // matchesWhole accepts the empty text.
    if (!m_regex || text.isEmpty())
        return;
    UErrorCode status = U_ZERO_ERROR;
    // A clone per search: the compiled pattern is shared, the matcher state is not.
    URegularExpression *matcher = uregex_clone(m_regex, &status);
    if (U_FAILURE(status))
        return;
    // ICU keeps the pointer and does not copy the text, so the viewed characters must stay alive
    // and unchanged until the loop ends, visits included.
    uregex_setText(matcher, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
    const int32_t groupCount = uregex_groupCount(matcher, &status);
    while (U_SUCCESS(status) && uregex_findNext(matcher, &status) && U_SUCCESS(status)) {
        Match match;
        // Group 0 is the whole match and is not part of groupCount, hence the <=. For (a)|(b) on
        // "b" the groups are (0,1), (-1,0), (0,1).
        for (int32_t g = 0; g <= groupCount; ++g) {
            const int32_t start = uregex_start(matcher, g, &status);
            const int32_t end = uregex_end(matcher, g, &status);
            match.groups.emplace_back(start, start < 0 ? 0 : end - start);
        }
        // A failure while reading the groups drops this match instead of passing on a half-valid
        // one.
        if (U_FAILURE(status) || !visit(match))
            break;
    }
    uregex_close(matcher);
}

std::vector<IcuRegex::Match> IcuRegex::matches(QStringView text) const
{
    std::vector<Match> found;
    forEachMatch(text, [&](const Match &match) {
        found.push_back(match);
        return true;
    });
    return found;
}

bool IcuRegex::matchesWhole(QStringView text) const
{
    if (!m_regex)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression *matcher = uregex_clone(m_regex, &status);
    if (U_FAILURE(status))
        return false;
    // ICU refuses a null text pointer, which an empty view may have, so empty text is passed as
    // this static character with length 0.
    static const UChar empty = 0;
    uregex_setText(matcher, text.isEmpty() ? &empty : reinterpret_cast<const UChar *>(text.utf16()),
        int32_t(text.size()), &status);
    // The match must reach the end of the text: pattern a fails on "ab" here, though forEachMatch
    // would find one match.
    const bool matched = uregex_matches(matcher, 0, &status) && U_SUCCESS(status);
    uregex_close(matcher);
    return matched;
}

} // namespace tessaly
