#pragma once

#include "Core/Result.h"
#include "Persistence/SearchIndexStorage.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace tessaly {

class SqlConnection;

// The system-search index of the program on Linux: its own SQLite file beside the library,
// holding one full-text item per donated screenshot. There is no desktop-wide search service
// to hand items to, so this file is that service's store; it is never the library itself and
// may be deleted at any time (the index delegate then asks for everything again).
//
// One writer connection and one reader connection (write-ahead log), each used by one thread
// at a time. Queries are ranked by bm25 and every term of the user's text reaches FTS5 as a
// bound, quoted string, so no text can use FTS5's own query syntax.
class SearchIndexFile final : public SearchIndexStorage {
public:
    // How many of the most recently donated matches a query ranks.
    static constexpr int rankedCandidates = 4000;

    // Opens (creating it 0600 when missing) the index file at `path`; a file that is not an
    // index, or a corrupt one, is replaced by a new empty index: its content can always be
    // donated again. `created` tells whether the index is new and so holds nothing.
    static Result<std::unique_ptr<SearchIndexFile>> open(const QString &path);
    ~SearchIndexFile();

    bool wasCreated() const { return m_created; }
    const QString &path() const { return m_path; }

    // Writer side: each call is one transaction. Throws SqlError on failure.
    void index(const std::vector<Item> &items) override;
    void deleteIdentifiers(const QStringList &identifiers) override;
    void deleteAll() override;
    QStringList identifiers() override;
    int64_t count();

    // The FTS5 expression for the user's text: every whitespace-separated term as one quoted
    // string (inner quotes doubled, control characters and NUL dropped), the terms joined by
    // spaces so that all must match. Empty when no term is left.
    static QString matchExpression(const QString &text);
    // The FTS5 expression for groups of alternative words: each group's words quoted as above
    // and joined by OR in parentheses, the groups joined by AND so that every group must match. Empty
    // groups and words are left out.
    static QString alternativesExpression(const std::vector<QStringList> &groups);

    // Reader side: the items matching every term, best bm25 rank first, at most `limit`. The
    // query stops early, failing with SQLITE_INTERRUPT, once `stop` is raised, whether by
    // interrupt() from another thread or seen by the progress check. Throws SqlError.
    std::vector<Match> query(const QString &text, int limit, const std::atomic<bool> &stop) override;
    std::vector<Match> queryAlternatives(
        const std::vector<QStringList> &groups, int limit, const std::atomic<bool> &stop) override;
    // Reader side, read through the index's own term list (fts5vocab). Throws SqlError.
    QStringList vocabulary(const QString &prefix, int limit) override;
    // Interrupts the reader's running statement; safe from any thread.
    void interrupt() override;

private:
    SearchIndexFile() = default;
    static std::unique_ptr<SqlConnection> openConnection(const QString &path, bool readOnly);
    static void createSchema(SqlConnection &writer);
    std::vector<Match> runQuery(const QString &expression, int limit, const std::atomic<bool> &stop);

    QString m_path;
    bool m_created = false;
    std::unique_ptr<SqlConnection> m_writer;
    std::unique_ptr<SqlConnection> m_reader;
};

} // namespace tessaly
