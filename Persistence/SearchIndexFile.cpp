/*
 * Keeps each item as a row of an ordinary table and lets triggers carry every change into an FTS5
 * table, so the write methods touch the item rows and the index follows in the same transaction.
 * Opening sets up the writer and the schema first and the reader last. A search turns its words
 * into a quoted FTS5 expression and hands it to one shared routine, which runs it on the reader. A
 * stop flag, polled while that statement runs, and an interrupt from another thread can both end
 * it early.
 */
#include "Persistence/SearchIndexFile.h"

#include "Persistence/PrivateLibraryFiles.h"
#include "Persistence/Sql/SqlConnection.h"

#include <QFile>

#include <sqlite3.h>

namespace tessaly {

namespace {

// How many virtual-machine steps run between two looks at the stop flag: often enough that a
// raised flag ends a query within a fraction of a millisecond, rarely enough to cost nothing.
constexpr int progressInterval = 1000;

// SQLite calls this with the flag pointer that runQuery() registered; a nonzero answer makes the
// running statement fail with SQLITE_INTERRUPT. Relaxed order is enough because the flag guards no
// other data.
int stopRequested(void *flag)
{
    return static_cast<const std::atomic<bool> *>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
}

// These are the only codes for which open() deletes the file. Another failure, such as a locked
// file or a full disk, says nothing about the content, so the index stays.
bool isDamagedFile(int code)
{
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

void removeFiles(const QString &path)
{
    // The side files must go with the database: a log or journal left behind would belong to the
    // old content but sit beside a new file of the same name.
    for (const char *suffix : { "", "-wal", "-shm", "-journal" })
        QFile::remove(path + QLatin1String(suffix));
}

// One user term as an FTS5 string: control characters (NUL among them) dropped, inner quotes
// doubled, the whole in double quotes. Inside quotes FTS5 reads no operator, column filter,
// prefix star or NEAR group: the term is only text to tokenise.
QString quotedTerm(QStringView term)
{
    QString cleaned;
    cleaned.reserve(term.size() + 2);
    for (QChar c : term) {
        // Format characters such as the soft hyphen go too. Halves of a surrogate pair have a
        // category of their own, so characters beyond U+FFFF pass through intact.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            continue;
        if (c == u'"')
            cleaned += u'"';
        cleaned += c;
    }
    if (cleaned.isEmpty())
        return {};
    // For example, say"hi becomes "say""hi".
    return u'"' + cleaned + u'"';
}

} // namespace

// Defined here because deleting the connections needs the complete SqlConnection type, which the
// header only declares. The reader, declared last, is closed first.
SearchIndexFile::~SearchIndexFile() = default;

std::unique_ptr<SqlConnection> SearchIndexFile::openConnection(const QString &path, bool readOnly)
{
    SqlConnection::Options options;
    options.readOnly = readOnly;
    options.create = !readOnly;
    options.writeAheadLog = !readOnly;
    return SqlConnection::open(path, options);
}

// Runs at every open, so each statement tolerates existing objects; a changed definition here does
// not alter a table already in a file. itemText keeps no copy of the text but reads it from item
// by rowid. Its 'delete' command therefore needs the exact old values: with others, entries of the
// old text would stay behind and still match.
void SearchIndexFile::createSchema(SqlConnection &writer)
{
    writer.executeScript(QStringLiteral(R"(
        CREATE TABLE IF NOT EXISTS item (
            rowid INTEGER PRIMARY KEY,
            uniqueIdentifier TEXT NOT NULL UNIQUE,
            domainIdentifier TEXT NOT NULL,
            title TEXT NOT NULL,
            displayName TEXT NOT NULL,
            contentDescription TEXT,
            textContent TEXT,
            keywords TEXT NOT NULL,
            contentCreationDate REAL,
            appEntityJSON TEXT
        );
        CREATE VIRTUAL TABLE IF NOT EXISTS itemText USING fts5(
            title, textContent, keywords,
            content='item', content_rowid='rowid',
            tokenize='unicode61 remove_diacritics 2'
        );
        CREATE VIRTUAL TABLE IF NOT EXISTS itemWords USING fts5vocab(itemText, 'row');
        CREATE TRIGGER IF NOT EXISTS item_ai AFTER INSERT ON item BEGIN
            INSERT INTO itemText(rowid, title, textContent, keywords)
            VALUES (new.rowid, new.title, new.textContent, new.keywords);
        END;
        CREATE TRIGGER IF NOT EXISTS item_ad AFTER DELETE ON item BEGIN
            INSERT INTO itemText(itemText, rowid, title, textContent, keywords)
            VALUES ('delete', old.rowid, old.title, old.textContent, old.keywords);
        END;
        CREATE TRIGGER IF NOT EXISTS item_au AFTER UPDATE ON item BEGIN
            INSERT INTO itemText(itemText, rowid, title, textContent, keywords)
            VALUES ('delete', old.rowid, old.title, old.textContent, old.keywords);
            INSERT INTO itemText(rowid, title, textContent, keywords)
            VALUES (new.rowid, new.title, new.textContent, new.keywords);
        END;
    )"));
}

Result<std::unique_ptr<SearchIndexFile>> SearchIndexFile::open(const QString &path)
{
    std::unique_ptr<SearchIndexFile> file(new SearchIndexFile);
    file->m_path = path;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Tested before anything below can create the file, and again on the second attempt, so an
        // index that replaced a damaged one is reported as new.
        file->m_created = !QFile::exists(path);
        PrivateLibraryFiles::secure(path);
        try {
            file->m_writer = openConnection(path, false);
            // Must run before createSchema(), after which the table always exists. A file without
            // the item table also counts as new.
            const bool empty = file->m_writer->fetchOne<int64_t>(
                                   QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'item'"))
                                   .value_or(0)
                == 0;
            file->m_created = file->m_created || empty;
            createSchema(*file->m_writer);
            file->m_reader = openConnection(path, true);
            return file;
        } catch (const SqlError &error) {
            // Both connections are closed before the files are removed and opened anew.
            file->m_reader.reset();
            file->m_writer.reset();
            if (attempt > 0 || !isDamagedFile(error.code()))
                return Error { QString::fromUtf8(error.what()), error.code() };
            // A damaged index holds nothing that cannot be donated again.
            removeFiles(path);
        }
    }
    return Error { QStringLiteral("the search index could not be created"), SQLITE_CANTOPEN };
}

// A known identifier is updated in place and keeps its rowid, which runQuery() uses as the order
// of donation. INSERT OR REPLACE would assign a new rowid and, by SQLite's default, skip the
// delete trigger, leaving stale index entries. If a batch names an identifier twice, the later
// item wins.
void SearchIndexFile::index(const std::vector<Item> &items)
{
    m_writer->inTransaction([&] {
        SqlStatement &upsert = m_writer->cachedStatement(QStringLiteral(
            "INSERT INTO item (uniqueIdentifier, domainIdentifier, title, displayName, contentDescription,"
            " textContent, keywords, contentCreationDate, appEntityJSON) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"
            " ON CONFLICT (uniqueIdentifier) DO UPDATE SET domainIdentifier = excluded.domainIdentifier,"
            " title = excluded.title, displayName = excluded.displayName,"
            " contentDescription = excluded.contentDescription, textContent = excluded.textContent,"
            " keywords = excluded.keywords, contentCreationDate = excluded.contentCreationDate,"
            " appEntityJSON = excluded.appEntityJSON"));
        for (const Item &item : items) {
            // The statement is cached and may still be positioned on its last run; SQLite refuses
            // new bindings until it is reset.
            upsert.reset();
            std::optional<double> created;
            if (item.contentCreationDate)
                created = double(item.contentCreationDate->toMSecsSinceEpoch()) / 1000.0;
            upsert.bindAll(item.uniqueIdentifier, item.domainIdentifier, item.title, item.displayName,
                item.contentDescription, item.textContent, item.keywords.join(u'\n'), created, item.appEntityJSON);
            upsert.execute();
        }
    });
}

void SearchIndexFile::deleteIdentifiers(const QStringList &identifiers)
{
    m_writer->inTransaction([&] {
        SqlStatement &remove = m_writer->cachedStatement(QStringLiteral("DELETE FROM item WHERE uniqueIdentifier = ?"));
        for (const QString &identifier : identifiers) {
            remove.reset();
            remove.bindAll(identifier);
            remove.execute();
        }
    });
}

void SearchIndexFile::deleteAll()
{
    m_writer->inTransaction([&] {
        m_writer->execute(QStringLiteral("DELETE FROM item"));
        // Empties the full-text index as a whole, including any entry that no deleted row
        // accounted for.
        m_writer->execute(QStringLiteral("INSERT INTO itemText(itemText) VALUES ('delete-all')"));
    });
}

QStringList SearchIndexFile::identifiers()
{
    const std::vector<QString> all
        = m_writer->fetchColumn<QString>(QStringLiteral("SELECT uniqueIdentifier FROM item"));
    return QStringList(all.begin(), all.end());
}

int64_t SearchIndexFile::count()
{
    return m_writer->fetchOne<int64_t>(QStringLiteral("SELECT count(*) FROM item")).value_or(0);
}

// The loop runs one step past the end so that the last term is closed like the others. With "red
// cat", the terms close at 3 and 8 and give "red" "cat". A term such as foo-bar stays one string,
// which FTS5 reads as the phrase foo bar.
QString SearchIndexFile::matchExpression(const QString &text)
{
    QStringList terms;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text[i].isSpace();
        if (!space && start < 0)
            start = i;
        if (space && start >= 0) {
            const QString quoted = quotedTerm(QStringView(text).mid(start, i - start));
            if (!quoted.isEmpty())
                terms << quoted;
            start = -1;
        }
    }
    return terms.join(u' ');
}

// The groups {cat, kitten} and {red} give ("cat" OR "kitten") AND "red". Duplicates are compared
// after quoting, so words differing only in dropped characters count once. A word containing a
// space is not split but becomes a phrase.
QString SearchIndexFile::alternativesExpression(const std::vector<QStringList> &groups)
{
    QStringList parts;
    for (const QStringList &group : groups) {
        QStringList words;
        for (const QString &word : group) {
            const QString quoted = quotedTerm(word);
            if (!quoted.isEmpty() && !words.contains(quoted))
                words << quoted;
        }
        if (words.size() == 1)
            parts << words.first();
        else if (!words.isEmpty())
            parts << u'(' + words.join(QStringLiteral(" OR ")) + u')';
    }
    // FTS5 joins a parenthesised group to its neighbours only with an explicit AND.
    return parts.join(QStringLiteral(" AND "));
}

std::vector<SearchIndexFile::Match> SearchIndexFile::query(
    const QString &text, int limit, const std::atomic<bool> &stop)
{
    return runQuery(matchExpression(text), limit, stop);
}

std::vector<SearchIndexFile::Match> SearchIndexFile::queryAlternatives(
    const std::vector<QStringList> &groups, int limit, const std::atomic<bool> &stop)
{
    return runQuery(alternativesExpression(groups), limit, stop);
}

// The three bm25 weights follow the column order of itemText in createSchema() and must change
// with it. Smaller scores are better, hence the ascending sort, repeated outside because a join
// need not keep its input's order. With 10,000 matches and a limit of 20, the 4,000 highest rowids
// are scored and the best 20 returned.
std::vector<SearchIndexFile::Match> SearchIndexFile::runQuery(
    const QString &expression, int limit, const std::atomic<bool> &stop)
{
    std::vector<Match> matches;
    // SQLite takes a negative LIMIT as no limit, so it must not get that far.
    if (expression.isEmpty() || limit <= 0)
        return matches;
    sqlite3_progress_handler(
        m_reader->handle(), progressInterval, &stopRequested, const_cast<std::atomic<bool> *>(&stop));
    // The handler belongs to the connection, not the statement. Left in place after a return or a
    // throw, it would make later statements poll a flag that may no longer exist.
    struct ClearProgress {
        sqlite3 *db;
        ~ClearProgress() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
    } clear { m_reader->handle() };
    // A short query can finish before the first progress check, and interrupt() has no effect
    // while no statement runs, so a flag raised earlier is caught here.
    if (stop.load())
        throw SqlError(SQLITE_INTERRUPT, QStringLiteral("interrupted"));
    // Title and keywords weigh less than the recognised text: every title reads "Screenshot".
    // Ranking every match of very common words would cost hundreds of milliseconds at 100,000
    // items, so bm25 ranks the most recently donated `rankedCandidates` matches; the item rows
    // are read only for the results.
    SqlStatement statement = m_reader->query(
        QStringLiteral("SELECT item.uniqueIdentifier, item.domainIdentifier FROM ("
                       "  SELECT rowid, score FROM ("
                       "    SELECT rowid, bm25(itemText, 0.5, 4.0, 2.0) AS score FROM itemText"
                       "    WHERE itemText MATCH ? ORDER BY rowid DESC LIMIT ?)"
                       "  ORDER BY score LIMIT ?) AS best"
                       " JOIN item ON item.rowid = best.rowid ORDER BY best.score"),
        expression, rankedCandidates, limit);
    while (statement.step())
        matches.push_back({ statement.text(0), statement.text(1) });
    return matches;
}

// The prefix is compared as given, so it must already be folded like the terms: "cat" finds cat
// and catalog, "Cat" finds neither. No stop flag is polled here; only interrupt() ends it early.
QStringList SearchIndexFile::vocabulary(const QString &prefix, int limit)
{
    QStringList words;
    if (prefix.isEmpty() || limit <= 0)
        return words;
    // Terms compare as UTF-8 bytes; U+10FFFF sorts after every continuation of the prefix.
    SqlStatement statement = m_reader->query(
        QStringLiteral("SELECT term FROM itemWords WHERE term >= ?1 AND term < ?1 || char(1114111) LIMIT ?2"),
        prefix, limit);
    while (statement.step())
        words << statement.text(0);
    return words;
}

// Touches only the reader, so a write in progress continues. The object must stay alive during the
// call, since the connection may not be closed meanwhile.
void SearchIndexFile::interrupt()
{
    if (m_reader)
        sqlite3_interrupt(m_reader->handle());
}

} // namespace tessaly
