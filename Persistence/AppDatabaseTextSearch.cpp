// Text condition and similar-id search: the two search primitives the feed reads combine with
// their other conditions.

#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppDatabaseFeedQuery.h"
#include "Persistence/AppDatabaseSchema.h"
#include "Persistence/AppDatabaseSqlFunctions.h"
#include "Persistence/AppDatabaseVisibleEmbeddings.h"
#include "Persistence/Sql/SqlConnection.h"

#include <algorithm>

namespace tessaly {

namespace {

// Splits at every character with the Unicode White_Space property (QChar::isSpace is exactly
// the separator categories plus tab..carriage return and NEL); no empty terms.
QStringList queryTerms(const QString &query)
{
    QStringList terms;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= query.size(); ++i) {
        const bool space = i == query.size() || query.at(i).isSpace();
        if (space && start >= 0) {
            terms.append(query.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return terms;
}

// Full Unicode lower-casing, the one the search table's content went through.
QString lowered(const QString &term)
{
    const SqlValue value = AppDatabaseSqlFunctions::lower(SqlValue(term));
    return value.isNull() ? term : value.toText();
}

// The term as a LIKE pattern that matches it anywhere, its wildcards and backslashes taken
// literally. The backslash goes first so that the escapes added after it are not doubled.
QString likePattern(const QString &term)
{
    QString escaped = lowered(term);
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

bool isAscii(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// A term the trigram index can look up by itself: three characters or more.
bool isIndexable(const QString &lowered)
{
    return lowered.toUcs4().size() >= 3;
}

const QString &likeClause()
{
    static const QString clause = QStringLiteral(
        "(screenshot_fts.ocrText LIKE ? ESCAPE '\\' OR screenshot_fts.tagsText LIKE ? ESCAPE '\\' OR "
        "screenshot_fts.generatedName LIKE ? ESCAPE '\\')");
    return clause;
}

// The condition as the search table states it: every term's LIKE clause, checked against the
// text of every search row.
AppDatabase::TextCondition scanningCondition(const QStringList &terms)
{
    QStringList clauses;
    AppDatabase::TextCondition condition;
    for (const QString &term : terms) {
        const QString pattern = likePattern(term);
        clauses.append(likeClause());
        condition.arguments << pattern << pattern << pattern;
    }
    condition.sql = QStringLiteral("id IN (\n    SELECT screenshot.id FROM screenshot\n"
                                   "    JOIN screenshot_fts ON screenshot_fts.rowid = screenshot.rowid\n"
                                   "    WHERE ")
        + clauses.join(QStringLiteral(" AND ")) + QStringLiteral("\n)");
    return condition;
}

// The same rows through the trigram index. A term of three or more characters becomes an FTS5
// phrase: its trigrams at consecutive places of one column, which is the term occurring there.
// The index folds case; on ASCII that is exactly the lower-casing both sides already went
// through, so an ASCII phrase needs nothing more. Beyond ASCII the index folds letters the
// lower-casing keeps apart (final and medial sigma), so such a term keeps its LIKE clause as
// well, checked only on the rows the phrases left; so does a term too short for a trigram.
// A search row shares its screenshot's rowid, so no join is needed.
AppDatabase::TextCondition indexedCondition(const QStringList &terms)
{
    QStringList phrases;
    QStringList checkedTerms;
    for (const QString &term : terms) {
        QString text = lowered(term);
        if (!isIndexable(text)) {
            checkedTerms.append(term);
            continue;
        }
        if (!isAscii(text))
            checkedTerms.append(term);
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        phrases.append(QLatin1Char('"') + text + QLatin1Char('"'));
    }
    if (phrases.isEmpty())
        return scanningCondition(terms);
    QStringList clauses { QStringLiteral("screenshot_fts MATCH ?") };
    AppDatabase::TextCondition condition;
    condition.arguments << phrases.join(QStringLiteral(" AND "));
    for (const QString &term : checkedTerms) {
        const QString pattern = likePattern(term);
        clauses.append(likeClause());
        condition.arguments << pattern << pattern << pattern;
    }
    condition.matchingRowids = QStringLiteral("SELECT rowid FROM screenshot_fts\n    WHERE ")
        + clauses.join(QStringLiteral(" AND "));
    condition.sql = QStringLiteral("rowid IN (\n    ") + condition.matchingRowids + QStringLiteral("\n)");
    return condition;
}

} // namespace

std::optional<AppDatabase::TextCondition> AppDatabase::textCondition(const QString &query)
{
    const QStringList terms = queryTerms(query);
    if (terms.isEmpty())
        return std::nullopt;
    if (std::any_of(terms.begin(), terms.end(), [](const QString &term) { return term.contains(QChar(0)); }))
        return TextCondition { QStringLiteral("0"), {}, {} };
    return scanningCondition(terms);
}

std::optional<AppDatabase::TextCondition> AppDatabase::indexedTextCondition(const QString &query)
{
    const QStringList terms = queryTerms(query);
    if (terms.isEmpty())
        return std::nullopt;
    // SQLite ends a bound text at a NUL inside MATCH and LIKE: the phrase would fail to parse
    // and the pattern would match as if the rest were not there. No stored text holds one.
    if (std::any_of(terms.begin(), terms.end(), [](const QString &term) { return term.contains(QChar(0)); }))
        return TextCondition { QStringLiteral("0"), {}, {} };
    return indexedCondition(terms);
}

std::vector<QUuid> AppDatabase::similarScreenshotIDs(
    SqlConnection &db, const QByteArray &embedding, double minimumSimilarity, int64_t limit)
{
    // A connection of the library's pool searches its copy of the embeddings in memory
    // (the same ids; see AppDatabaseVisibleEmbeddings).
    if (const auto embeddings = AppDatabaseVisibleEmbeddings::of(db)) {
        if (auto ids = embeddings->similarIDs(db, embedding, minimumSimilarity, limit))
            return std::move(*ids);
    }
    // Otherwise from the rows, read again for this search.
    return AppDatabaseVisibleEmbeddings::similarIDsBySql(db, embedding, minimumSimilarity, limit);
}

} // namespace tessaly
