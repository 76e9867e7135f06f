#pragma once

#include "Persistence/Sql/SqlValue.h"

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace tessaly {

class SqlConnection;

// The five scalar SQL functions of the library database. The triggers derive the search rows
// and the redaction-safe copies with them, so every connection that may write a screenshot row
// (and every reader that ranks or searches) must carry them.
//
// The bodies are plain functions over SqlValue so they can be checked without SQL; none raises
// an error for a bad argument value (they answer NULL, 0 or 0.0 instead).
class AppDatabaseSqlFunctions {
public:
    AppDatabaseSqlFunctions() = delete;

    // Registers, in this order: tessalyLower, tessalyFallbackTitle, tessalyFoldTags,
    // tessalyHasRedactions (one argument each) and tessalyCosineSimilarity (two), all marked
    // deterministic.
    static void registerAll(SqlConnection &db);

    // The text an argument carries: TEXT as is, a BLOB when its bytes are valid UTF-8, nothing
    // for NULL and numbers (numbers are never turned into text).
    static std::optional<QString> argumentText(const SqlValue &value);

    // Unicode lower-casing with full mappings, independent of the locale. NULL without text.
    static SqlValue lower(const SqlValue &value);
    // The dated default name of a screenshot taken at the stored date, lower-cased; NULL when
    // the value is not a date.
    static SqlValue fallbackTitle(const SqlValue &value);
    // A JSON array of strings joined with single spaces and lower-cased; NULL for anything
    // else.
    static SqlValue foldTags(const SqlValue &value);
    // 1 when the annotation JSON hides content (a redaction, an unknown tool, anything
    // unreadable), 0 when absent, empty or free of redactions.
    static SqlValue hasRedactions(const SqlValue &value);
    // The cosine similarity of two float32 vectors in machine byte order; 0.0 for anything
    // that is not two equally long, non-empty, whole vectors of non-zero length.
    static double cosineSimilarity(QByteArrayView a, QByteArrayView b);
    // The same over two float arrays of equal length, in single precision.
    static double cosineSimilarity(std::span<const float> a, std::span<const float> b);

    // One vector compared with many rows: its floats and length are prepared once.
    // similarity(row) is cosineSimilarity(row, query), to the last bit.
    class CosineQuery {
    public:
        explicit CosineQuery(QByteArrayView query);
        double similarity(QByteArrayView row) const;

    private:
        std::vector<float> m_vector; // empty for a query that is no whole, non-empty vector
        float m_norm = 0;
    };
};

} // namespace tessaly
