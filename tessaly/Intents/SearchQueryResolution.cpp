/*
 * Decides which text and dates a script's request is searched with. resolve() parses the request
 * plainly, asks the model only about longer ones, and sends the model's date phrase and grounded
 * terms through the same parser. Whenever that yields nothing usable, the plain parse stands.
 */
#include "tessaly/Intents/SearchQueryResolution.h"

namespace tessaly {

QStringList SearchQueryResolution::tokenize(const QString &text)
{
    QStringList tokens;
    QString current;
    const QString lower = text.toLower();
    for (const QChar c : lower) {
        if (c.isLetterOrNumber()) {
            current.append(c);
        } else if (!current.isEmpty()) {
            tokens.append(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        tokens.append(current);
    return tokens;
}

namespace {

qsizetype commonPrefixLength(const QString &a, const QString &b)
{
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a.at(n) == b.at(n))
        ++n;
    return n;
}

} // namespace

// For the query "find receipts", the terms "receipt taxi" give "receipt": it shares seven leading
// characters with "receipts", while "taxi" matches nothing. Terms under four characters must equal
// a typed token.
QString SearchQueryResolution::groundedTerms(const QString &terms, const QString &query)
{
    const QStringList typed = tokenize(query);
    QStringList kept;
    for (const QString &term : tokenize(terms)) {
        const bool grounded = std::any_of(typed.begin(), typed.end(), [&](const QString &token) {
            return token == term || commonPrefixLength(token, term) >= groundingPrefix;
        });
        if (grounded)
            kept.append(term);
    }
    return kept.join(u' ');
}

QCoro::Task<ParsedSearch> SearchQueryResolution::resolve(
    QString query, QDateTime now, SearchQueryParser::Calendar calendar, Interpret interpret)
{
    const ParsedSearch plain = SearchQueryParser::parse(query, now, calendar);
    if (tokenize(query).size() <= plainTokenLimit || !interpret)
        co_return plain;
    const std::optional<SemanticQuery> reading = co_await interpret(query);
    if (!reading)
        co_return plain;
    const QString grounded = groundedTerms(reading->terms, query);
    // Without grounded terms, a reading counts only if it has a date phrase and the plain parse
    // found no text; otherwise typed words would be lost.
    if (grounded.isEmpty() && (!plain.text.isEmpty() || !reading->datePhrase))
        co_return plain;
    QString combined;
    if (reading->datePhrase)
        combined = *reading->datePhrase + u' ';
    combined += grounded;
    const ParsedSearch reparsed = SearchQueryParser::parse(combined, now, calendar);
    co_return !reparsed.text.isEmpty() || reparsed.dateRange ? reparsed : plain;
}

} // namespace tessaly
