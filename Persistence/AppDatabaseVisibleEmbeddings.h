#pragma once

#include <QByteArray>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tessaly {

class SqlConnection;

// The sentence embeddings of the visible rows (live, not private, with an embedding), copied
// into memory for the similar-id search. Reading them from the database meant reading about
// 2 KB of overflow pages per row on every search; the copy is made once and kept while the
// version row that the triggers of migration "v3" redraw on every change to those rows stays
// the same. The version is read in the caller's read transaction, so a copy is only used with
// the snapshot it matches. One per database pool, shared by its connections (thread-safe).
class AppDatabaseVisibleEmbeddings {
public:
    // The ids whose embedding has a cosine similarity of at least minimumSimilarity with
    // embedding, most similar first (equal ones in id order), at most limit (none below 0
    // means all), exactly as the SQL search ranks them. Absent when the database has no
    // version row (not migrated to "v3"): the caller searches with SQL.
    std::optional<std::vector<QUuid>> similarIDs(
        SqlConnection &db, const QByteArray &embedding, double minimumSimilarity, int64_t limit);

    // The search over rows read from the database each time, for a connection without a copy:
    // the same rows, the same order and the same ranking.
    static std::vector<QUuid> similarIDsBySql(
        SqlConnection &db, const QByteArray &embedding, double minimumSimilarity, int64_t limit);

    // Makes `embeddings` the copy that searches on the connection use, until it closes.
    static void attach(SqlConnection &db, std::shared_ptr<AppDatabaseVisibleEmbeddings> embeddings);
    // The copy attached to the connection, or null.
    static std::shared_ptr<AppDatabaseVisibleEmbeddings> of(SqlConnection &db);

    // What the current copy holds: rows and bytes of memory (0 and 0 before the first search).
    struct Usage {
        size_t rows = 0;
        size_t bytes = 0;
    };
    Usage usage() const;
    // How many times a copy was read from the database, and how many times a query was
    // compared with all its rows (for tests).
    int copiesMade() const;
    int scoringPasses() const;

private:
    struct Copy {
        int64_t version = 0;
        QByteArray bytes; // every row's embedding, one after the other
        std::vector<qsizetype> ends; // end of each row's bytes
        std::vector<std::optional<QUuid>> ids; // absent when the stored id is no UUID
        size_t memoryBytes() const;
    };
    static std::shared_ptr<const Copy> read(SqlConnection &db, int64_t version);
    static void detach(void *handle);

    // The similarities of the last query with every row of a copy. A search asks twice for
    // one query (the rows of the window, then its count), and the observations of the feed and
    // of the search rows ask again: each row is compared once per query and copy.
    struct Scores {
        std::shared_ptr<const Copy> copy;
        QByteArray query;
        std::vector<double> similarities;
    };
    std::shared_ptr<const Scores> scoresFor(const std::shared_ptr<const Copy> &copy, const QByteArray &query);

    mutable std::mutex m_mutex;
    std::shared_ptr<const Copy> m_copy;
    std::shared_ptr<const Scores> m_scores;
    int m_copiesMade = 0;
    int m_scoringPasses = 0;
};

} // namespace tessaly
