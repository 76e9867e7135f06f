// Text condition and similar-id search: the two search primitives the feed reads combine with
// their other conditions.

#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppDatabaseSqlFunctions.h"
#include "Persistence/Sql/SqlConnection.h"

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

// The term as a LIKE pattern that matches it anywhere, its wildcards and backslashes taken
// literally. The backslash goes first so that the escapes added after it are not doubled.
QString likePattern(const QString &term)
{
    // The same lower-casing the search table's content went through.
    const SqlValue lowered = AppDatabaseSqlFunctions::lower(SqlValue(term));
    QString escaped = lowered.isNull() ? term : lowered.toText();
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// FTS5 phrases of the terms the trigram index can look up (three characters or more), joined
// by AND; empty when no term is that long. The index folds case, so every row whose column
// holds a term also holds its phrase: the phrases only narrow the rows the LIKE clauses check.
QString indexQuery(const QStringList &terms)
{
    QStringList phrases;
    for (const QString &term : terms) {
        const SqlValue lowered = AppDatabaseSqlFunctions::lower(SqlValue(term));
        QString text = lowered.isNull() ? term : lowered.toText();
        if (text.toUcs4().size() < 3)
            continue;
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        phrases.append(QLatin1Char('"') + text + QLatin1Char('"'));
    }
    return phrases.join(QStringLiteral(" AND "));
}

std::optional<AppDatabase::TextCondition> conditionFor(const QStringList &terms, bool consultIndex)
{
    if (terms.isEmpty())
        return std::nullopt;
    static const QString clause = QStringLiteral(
        "(screenshot_fts.ocrText LIKE ? ESCAPE '\\' OR screenshot_fts.tagsText LIKE ? ESCAPE '\\' OR "
        "screenshot_fts.generatedName LIKE ? ESCAPE '\\')");
    QStringList clauses;
    AppDatabase::TextCondition condition;
    const QString phrases = consultIndex ? indexQuery(terms) : QString();
    if (!phrases.isEmpty()) {
        clauses.append(QStringLiteral("screenshot_fts MATCH ?"));
        condition.arguments << phrases;
    }
    for (const QString &term : terms) {
        const QString pattern = likePattern(term);
        clauses.append(clause);
        condition.arguments << pattern << pattern << pattern;
    }
    condition.sql = QStringLiteral("id IN (\n    SELECT screenshot.id FROM screenshot\n"
                                   "    JOIN screenshot_fts ON screenshot_fts.rowid = screenshot.rowid\n"
                                   "    WHERE ")
        + clauses.join(QStringLiteral(" AND ")) + QStringLiteral("\n)");
    return condition;
}

} // namespace

std::optional<AppDatabase::TextCondition> AppDatabase::textCondition(const QString &query)
{
    return conditionFor(queryTerms(query), false);
}

std::optional<AppDatabase::TextCondition> AppDatabase::indexedTextCondition(const QString &query)
{
    return conditionFor(queryTerms(query), true);
}

std::vector<QUuid> AppDatabase::similarScreenshotIDs(
    SqlConnection &db, const QByteArray &embedding, double minimumSimilarity, int64_t limit)
{
    SqlStatement statement
        = db.query(QStringLiteral("SELECT id\n"
                                  "FROM screenshot\n"
                                  "WHERE trashedAt IS NULL\n"
                                  "  AND isPrivate = 0\n"
                                  "  AND sentenceEmbedding IS NOT NULL\n"
                                  "  AND tessalyCosineSimilarity(sentenceEmbedding, ?) >= ?\n"
                                  "ORDER BY tessalyCosineSimilarity(sentenceEmbedding, ?) DESC\n"
                                  "LIMIT ?"),
            embedding, minimumSimilarity, embedding, limit);
    std::vector<QUuid> ids;
    while (statement.step()) {
        if (auto id = parseUuid(statement.text(0)))
            ids.push_back(*id);
    }
    return ids;
}

} // namespace tessaly
