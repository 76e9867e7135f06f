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
    // How many times a copy was read from the database (for tests).
    int copiesMade() const;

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

    mutable std::mutex m_mutex;
    std::shared_ptr<const Copy> m_copy;
    int m_copiesMade = 0;
};

} // namespace tessaly
