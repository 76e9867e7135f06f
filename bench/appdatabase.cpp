// The library database at 100,000 screenshots: the feed's first page, text searches (a rare
// two-term query and a common three-letter one), the similar-id search, and the time from
// committing one row's update to the feed observation delivering it.
//
// The library is generated from a fixed seed: about 800 characters of
// recognised text per screenshot, drawn from a few thousand English-like words with a Zipf-like
// frequency, mixed with numbers, amounts, e-mail addresses, dates and invoice numbers; createdAt
// spread over two years, four sources, ~2% private, ~2% trashed, 40% with a sentence embedding
// near one of 64 topics. TESSALY_BENCH_ROWS=<n> makes a library of n screenshots instead of
// 100,000. Generating takes a while, so the file is kept in the build tree (named after the
// generator version and the size; delete it to regenerate) and copied to a temporary folder
// (see TMPDIR) for each run, so the benchmarks' own writes never reach the cached copy.
//
// Before the benchmarks run, the query plans of the feed's first page and of the searches are
// printed, with the database size and the bytes per screenshot of every table and index.

#include "bench/BenchApplication.h"
#include "tests/support/TaskWait.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppDatabaseFeedQuery.h"
#include "Persistence/AppDatabaseVisibleEmbeddings.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlDatabasePool.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

namespace {

using namespace tessaly;
using SteadyClock = std::chrono::steady_clock;

// Bump whenever the generated library changes, so a stale cached file is not reused.
constexpr int generatorVersion = 2;

// The number of screenshots of the generated library.
int libraryRows()
{
    static const int rows = [] {
        bool ok = false;
        const int asked = qEnvironmentVariableIntValue("TESSALY_BENCH_ROWS", &ok);
        return ok && asked > 0 ? asked : 100000;
    }();
    return rows;
}
constexpr int rowsPerTransaction = 5000;
constexpr int embeddingDimensions = 512;
constexpr int topicCount = 64;

// Waits through the test support's rethrowing wait: a failing step ends the run with its
// error instead of hanging it.
using test::wait;

// --- The generated library -----------------------------------------------------------------

class TextGenerator {
public:
    explicit TextGenerator(std::mt19937_64 &random)
        : m_random(random)
    {
        buildVocabulary();
        std::vector<double> weights;
        for (size_t rank = 1; rank <= m_words.size(); ++rank)
            weights.push_back(1.0 / std::pow(double(rank), 1.05));
        m_zipf = std::discrete_distribution<size_t>(weights.begin(), weights.end());
    }

    // About 800 characters on lines of a few words, the way a recogniser returns a screen.
    std::vector<QString> lines(bool invoice)
    {
        std::vector<QString> lines;
        const int target = 600 + int(m_random() % 400);
        int length = 0;
        if (invoice) {
            lines.push_back(invoiceHeader());
            length += int(lines.back().size());
        }
        while (length < target) {
            QString line;
            const int words = 3 + int(m_random() % 8);
            for (int i = 0; i < words; ++i) {
                if (!line.isEmpty())
                    line += QLatin1Char(' ');
                line += token();
            }
            if (m_random() % 4 == 0)
                line[0] = line[0].toUpper();
            length += int(line.size()) + 1;
            lines.push_back(line);
        }
        return lines;
    }

    QString month() { return months()[m_random() % 12]; }
    QString word() { return m_words[m_zipf(m_random)]; }

private:
    static const std::array<QString, 12> &months()
    {
        static const std::array<QString, 12> names = { QStringLiteral("January"), QStringLiteral("February"),
            QStringLiteral("March"), QStringLiteral("April"), QStringLiteral("May"), QStringLiteral("June"),
            QStringLiteral("July"), QStringLiteral("August"), QStringLiteral("September"),
            QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December") };
        return names;
    }

    void buildVocabulary()
    {
        // The most frequent words of English text head the ranking.
        static const char *const common[] = { "the", "of", "and", "to", "a", "in", "is", "you", "that", "it",
            "for", "on", "with", "as", "are", "this", "be", "at", "your", "from", "or", "have", "by", "not",
            "we", "can", "all", "will", "more", "new", "if", "one", "about", "up", "time", "what", "out",
            "my", "there", "which", "their", "when", "do", "our", "so", "has", "but", "an", "they", "been",
            "now", "get", "free", "only", "other", "just", "also", "see", "here", "home", "page", "search",
            "view", "settings", "share", "edit", "done", "cancel", "open", "save", "message", "today",
            "reply", "account", "email", "price", "total", "order", "update", "download", "file", "photo",
            "meeting", "calendar", "notes", "music", "weather", "battery", "network", "password", "login",
            "continue", "delivery", "tracking", "payment", "shipping", "subscription", "notification",
            "following", "loading", "pending", "something", "thing", "nothing", "morning", "evening",
            "working", "everything", "during", "bring", "string", "setting", "meeting", "building" };
        QSet<QString> seen;
        for (const char *word : common) {
            const QString text = QString::fromLatin1(word);
            if (!seen.contains(text)) {
                seen.insert(text);
                m_words.push_back(text);
            }
        }
        // Then English-like words built from syllables, none of which spells a word the
        // benchmark searches for.
        static const char *const onsets[] = { "b", "c", "d", "f", "g", "h", "l", "m", "n", "p", "r", "s", "t",
            "v", "w", "br", "cl", "cr", "dr", "fl", "gr", "pl", "pr", "sh", "st", "tr", "th", "ch", "sp" };
        static const char *const nuclei[] = { "a", "e", "i", "o", "u", "ea", "ou", "ai", "ie", "oo" };
        static const char *const codas[] = { "", "", "n", "r", "s", "t", "l", "nd", "st", "ng", "ck", "m" };
        static const char *const suffixes[]
            = { "", "", "", "ing", "ed", "er", "ly", "tion", "ment", "s", "es" };
        auto pick
            = [this](const auto &list) { return QString::fromLatin1(list[m_random() % std::size(list)]); };
        while (m_words.size() < 4000) {
            QString word;
            const int syllables = 1 + int(m_random() % 3);
            for (int i = 0; i < syllables; ++i)
                word += pick(onsets) + pick(nuclei) + pick(codas);
            word += pick(suffixes);
            if (word.contains(QLatin1String("invoice")) || word.contains(QLatin1String("march"))
                || seen.contains(word))
                continue;
            seen.insert(word);
            m_words.push_back(word);
        }
    }

    QString number(int digits)
    {
        QString text;
        for (int i = 0; i < digits; ++i)
            text += QChar(u'0' + int(m_random() % 10));
        return text;
    }

    QString invoiceHeader()
    {
        return QStringLiteral("Invoice INV-%1-%2 dated %3 %4 %5")
            .arg(2024 + int(m_random() % 3))
            .arg(number(5))
            .arg(1 + int(m_random() % 28))
            .arg(month())
            .arg(2024 + int(m_random() % 3));
    }

    // Mostly words; now and then a number, an amount, a time, a date or an e-mail address.
    QString token()
    {
        const int kind = int(m_random() % 1000);
        if (kind < 860)
            return word();
        if (kind < 910)
            return number(1 + int(m_random() % 4));
        if (kind < 940)
            return QStringLiteral("$%1.%2").arg(number(1 + int(m_random() % 3)), number(2));
        if (kind < 970)
            return QStringLiteral("%1:%2").arg(1 + int(m_random() % 12)).arg(number(2));
        if (kind < 975)
            return QStringLiteral("%1 %2").arg(1 + int(m_random() % 28)).arg(month());
        static const char *const domains[] = { "gmail.com", "example.org", "icloud.com", "work.co" };
        return QStringLiteral("%1.%2@%3")
            .arg(word(), word(), QString::fromLatin1(domains[m_random() % std::size(domains)]));
    }

    std::mt19937_64 &m_random;
    std::vector<QString> m_words;
    std::discrete_distribution<size_t> m_zipf;
};

QUuid randomUuid(std::mt19937_64 &random)
{
    std::array<uint8_t, 16> bytes;
    for (uint8_t &byte : bytes)
        byte = uint8_t(random());
    bytes[6] = uint8_t((bytes[6] & 0x0f) | 0x40);
    bytes[8] = uint8_t((bytes[8] & 0x3f) | 0x80);
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(bytes.data()), 16));
}

QByteArray embeddingBytes(const std::vector<float> &vector)
{
    return QByteArray(
        reinterpret_cast<const char *>(vector.data()), qsizetype(vector.size() * sizeof(float)));
}

// Unit topic directions; a screenshot's embedding is its topic plus noise, so the similar-id
// search finds a few hundred rows above 0.7.
std::vector<std::vector<float>> topics()
{
    std::mt19937_64 random(4242);
    std::normal_distribution<float> normal;
    std::vector<std::vector<float>> result(topicCount, std::vector<float>(embeddingDimensions));
    for (auto &topic : result)
        for (float &value : topic)
            value = normal(random);
    return result;
}

QByteArray noisyEmbedding(const std::vector<float> &topic, std::mt19937_64 &random)
{
    std::normal_distribution<float> normal(0.0f, 0.55f);
    std::vector<float> vector(topic);
    for (float &value : vector)
        value += normal(random);
    return embeddingBytes(vector);
}

const QDateTime &libraryEnd()
{
    static const QDateTime end(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC);
    return end;
}

Screenshot generatedScreenshot(std::mt19937_64 &random, TextGenerator &text, int index)
{
    static const std::vector<std::vector<float>> topicVectors = topics();
    Screenshot row(randomUuid(random));
    const int roll = int(random() % 100);
    row.source = roll < 50 ? Screenshot::Source::iphone
        : roll < 85        ? Screenshot::Source::macos
        : roll < 98        ? Screenshot::Source::ipad
                           : Screenshot::Source::watch;
    row.sourceLocalId = QStringLiteral("local-%1").arg(index);
    row.sha256.resize(32);
    for (char &byte : row.sha256)
        byte = char(random());
    const int64_t twoYearsMs = int64_t(2 * 365) * 24 * 3600 * 1000;
    row.createdAt = libraryEnd().addMSecs(-int64_t(random() % uint64_t(twoYearsMs)));
    const bool phone = row.source != Screenshot::Source::macos;
    row.width = phone ? 1179 : 3024;
    row.height = phone ? 2556 : 1964;
    const QString idText = row.id().toString(QUuid::WithoutBraces).toUpper();
    row.thumbnailPath = idText + QStringLiteral(".jpg");
    row.originalPath = idText + QStringLiteral(".png");
    row.hiThumbPath = idText + QStringLiteral("-hi.jpg");
    row.cloudRecordId = idText;
    row.syncState = random() % 10 == 0 ? Screenshot::SyncState::pending : Screenshot::SyncState::uploaded;
    row.thumbnailSynced = row.syncState == Screenshot::SyncState::uploaded;
    row.isPrivate = random() % 50 == 0;
    if (random() % 50 == 0)
        row.trashedAt = row.createdAt.addDays(3);

    const bool invoice = random() % 20 == 0;
    const std::vector<QString> lines = text.lines(invoice);
    QString joined;
    std::vector<OCRLine> ocrLines;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            joined += QLatin1Char('\n');
        joined += lines[i];
        const double top = 0.95 - 0.9 * double(i) / double(lines.size());
        ocrLines.emplace_back(lines[i], Rect { 0.05, top, 0.02 * double(lines[i].size()) / 2.0, 0.018 },
            0.9f + float(random() % 10) / 100.0f);
    }
    row.ocrText = joined;
    row.ocrLines = std::move(ocrLines);
    row.ocrIndexed = true;
    if (random() % 3 == 0)
        row.tags = std::vector<QString> { text.word(), text.word() };
    if (random() % 3 == 0)
        row.generatedName = text.word() + QLatin1Char(' ') + text.word();
    if (random() % 10 < 4)
        row.sentenceEmbedding = noisyEmbedding(topicVectors[random() % topicCount], random);
    return row;
}

void generateLibrary(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    const auto started = SteadyClock::now();
    std::shared_ptr<AppDatabase> database = wait(AppDatabase::open(path));
    database->migrate();
    std::mt19937_64 random(20261214);
    TextGenerator text(random);
    // The time spent making the rows and writing them, apart.
    double making = 0;
    double writing = 0;
    for (int first = 0; first < libraryRows(); first += rowsPerTransaction) {
        const auto making_started = SteadyClock::now();
        std::vector<Screenshot> rows;
        for (int i = first; i < std::min(libraryRows(), first + rowsPerTransaction); ++i)
            rows.push_back(generatedScreenshot(random, text, i));
        const auto writing_started = SteadyClock::now();
        // Several rows per INSERT, as an import writes them: every statement that runs the
        // triggers makes the full-text table write out what it holds, so one row per statement
        // took most of the time in those small writes and their merging.
        wait(database->dbWriter().write([&rows](SqlConnection &db) {
            std::vector<const Screenshot *> pointers;
            for (const Screenshot &row : rows)
                pointers.push_back(&row);
            ScreenshotRow::insertAll(db, pointers);
            return true;
        }));
        making += std::chrono::duration<double>(writing_started - making_started).count();
        writing += std::chrono::duration<double>(SteadyClock::now() - writing_started).count();
    }
    wait(database->dbWriter().writeWithoutTransaction([](SqlConnection &db) {
        db.executeScript(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        return true;
    }));
    std::fprintf(stderr, "generated %d rows in %.1f s (%.1f s making them, %.1f s writing them)\n", libraryRows(),
        std::chrono::duration<double>(SteadyClock::now() - started).count(), making, writing);
}

QString cachedLibraryPath()
{
    // Beside the executable, in the build tree.
    const QString size = libraryRows() == 100000 ? QString() : QStringLiteral("-%1").arg(libraryRows());
    return QCoreApplication::applicationDirPath()
        + QStringLiteral("/appdatabase-library-v%1%2.sqlite").arg(generatorVersion).arg(size);
}

// --- The open library shared by every benchmark ----------------------------------------------

struct Library {
    Library()
    {
        bench::application("bench_appdatabase");
        const QString cached = cachedLibraryPath();
        if (!QFileInfo::exists(cached))
            generateLibrary(cached);
        // TESSALY_BENCH_IN_PLACE=1 runs on the kept file itself instead of a copy (a library of
        // a million rows is some 9 GB): for the read benchmarks only, since the others write.
        if (qEnvironmentVariableIntValue("TESSALY_BENCH_IN_PLACE") == 1) {
            path = cached;
        } else {
            path = dir.path() + QStringLiteral("/tessaly.sqlite");
            QFile::copy(cached, path);
        }
        // Opening runs the connection's start-up optimisation, which gathers the statistics
        // of the full tables, as on every launch of the program.
        database = wait(AppDatabase::open(path));
        // On a cached library from an older build, this applies the later migrations.
        const auto migrating = SteadyClock::now();
        database->migrate();
        std::printf("migrate() on the copied library: %.2f s\n",
            std::chrono::duration<double>(SteadyClock::now() - migrating).count());
        sizeBytes = QFileInfo(path).size();
        mapReaders();
        pickSamples();
    }

    // TESSALY_BENCH_MMAP=<bytes> memory-maps the file on every reader, to show what the
    // connections' settings rather than the queries cost. Five reads held at once reach all
    // five readers.
    void mapReaders()
    {
        const QByteArray bytes = qgetenv("TESSALY_BENCH_MMAP");
        if (bytes.isEmpty())
            return;
        const QString pragma = QStringLiteral("PRAGMA mmap_size = %1").arg(bytes.toLongLong());
        std::vector<QCoro::Task<bool>> reads;
        for (int i = 0; i < 5; ++i) {
            reads.push_back(database->dbWriter().read([pragma](SqlConnection &db) {
                db.executeScript(pragma);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                return true;
            }));
        }
        for (QCoro::Task<bool> &read : reads)
            wait(std::move(read));
        std::printf("readers memory-mapped: %s\n", qPrintable(pragma));
    }

    void pickSamples()
    {
        const std::pair<QByteArray, QString> sample = wait(database->dbWriter().read([](SqlConnection &db) {
            SqlStatement statement = db.query(QStringLiteral(
                "SELECT sentenceEmbedding, id FROM screenshot WHERE sentenceEmbedding IS NOT NULL "
                "AND trashedAt IS NULL AND NOT isPrivate ORDER BY createdAt DESC LIMIT 1"));
            statement.step();
            return std::pair<QByteArray, QString>(statement.blob(0), statement.text(1));
        }));
        embedding = sample.first;
        const std::vector<Screenshot> page = wait(database->firstPage({}, {}, {}, {}, {}));
        newestId = page.front().id();
    }

    QTemporaryDir dir;
    QString path;
    std::shared_ptr<AppDatabase> database;
    int64_t sizeBytes = 0;
    QByteArray embedding;
    QUuid newestId;
};

Library &library()
{
    static Library instance;
    return instance;
}

// --- Query plans --------------------------------------------------------------------------------

int collectStatement(unsigned, void *context, void *statement, void *)
{
    static_cast<std::vector<QString> *>(context)->push_back(
        QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(statement))));
    return 0;
}

// Runs f on a reader while recording the SQL it runs, then prints each statement's plan.
template<class F>
void printPlans(const char *title, F f)
{
    const QString report = wait(library().database->dbWriter().read([f](SqlConnection &db) {
        std::vector<QString> statements;
        sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, collectStatement, &statements);
        const auto started = SteadyClock::now();
        const size_t rows = f(db);
        const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - started).count();
        sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
        QString text = QStringLiteral("%1 rows, %2 ms (first run)\n").arg(rows).arg(ms, 0, 'f', 2);
        QSet<QString> printed;
        for (const QString &sql : statements) {
            // The full-text table's own statements on its shadow tables are left out.
            if (sql.startsWith(QLatin1String("PRAGMA")) || sql.startsWith(QLatin1String("BEGIN"))
                || sql.startsWith(QLatin1String("COMMIT")) || sql.contains(QLatin1String("'main'."))
                || printed.contains(sql))
                continue;
            printed.insert(sql);
            text += QStringLiteral("  SQL: ") + QString(sql).replace(QLatin1Char('\n'), QLatin1Char(' '))
                + u'\n';
            SqlStatement plan = db.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
            std::vector<std::pair<int64_t, int>> depths;
            while (plan.step()) {
                const int64_t id = plan.int64(0);
                const int64_t parent = plan.int64(1);
                int depth = 0;
                for (const auto &[knownId, knownDepth] : depths)
                    if (knownId == parent)
                        depth = knownDepth + 1;
                depths.emplace_back(id, depth);
                text += QString(4 + 2 * depth, QLatin1Char(' ')) + plan.text(3) + u'\n';
            }
        }
        return text;
    }));
    std::printf("== %s: %s\n", title, report.toUtf8().constData());
}

using Filter = AppDatabaseFeedQuery::Filter;

// The pages of every table and index, per screenshot, largest first (from SQLite's dbstat
// table, when the library was built with it).
void printStorage(int64_t rows)
{
    const QString report = wait(library().database->dbWriter().read([rows](SqlConnection &db) {
        QString text;
        try {
            SqlStatement statement
                = db.query(QStringLiteral("SELECT name, SUM(pgsize) AS bytes, SUM(unused) FROM dbstat GROUP "
                                          "BY name ORDER BY bytes DESC"));
            const double perRow = 1.0 / double(std::max<int64_t>(rows, 1));
            int64_t total = 0;
            int64_t totalUnused = 0;
            const auto line = [&](const QString &name, int64_t bytes, int64_t unused) {
                text += QStringLiteral("  %1 %2 MB %3 B/row (%4 B/row unused)\n")
                            .arg(name, -52)
                            .arg(double(bytes) / 1e6, 9, 'f', 1)
                            .arg(double(bytes) * perRow, 6, 'f', 0)
                            .arg(double(unused) * perRow, 5, 'f', 0);
            };
            while (statement.step()) {
                total += statement.int64(1);
                totalUnused += statement.int64(2);
                line(statement.text(0), statement.int64(1), statement.int64(2));
            }
            line(QStringLiteral("(all)"), total, totalUnused);
        } catch (const SqlError &error) {
            text = QStringLiteral("  (no dbstat: %1)\n").arg(error.message());
        }
        return text;
    }));
    std::printf("== storage per table and index:\n%s", report.toUtf8().constData());
}

void printReport()
{
    Library &lib = library();
    const int64_t rows = wait(lib.database->screenshotCount());
    std::printf("SQLite %s; library of %lld rows, %.1f MB on disk, %.0f B/row (%s)\n", sqlite3_libversion(),
        static_cast<long long>(rows), double(lib.sizeBytes) / 1e6,
        double(lib.sizeBytes) / double(std::max<int64_t>(rows, 1)), qPrintable(cachedLibraryPath()));
    printStorage(rows);
    const QString projection = AppDatabaseFeedQuery::listProjection(true, false);
    const QString searchProjection = AppDatabaseFeedQuery::listProjection(true, true);
    printPlans("feed first page", [projection](SqlConnection &db) {
        return AppDatabaseFeedQuery::fetchRows(db, Filter {}, projection, AppDatabase::firstPageSize).size();
    });
    for (const char *query : { "invoice march", "the", "ing" }) {
        Filter filter;
        filter.query = QString::fromLatin1(query);
        printPlans(query, [filter, searchProjection](SqlConnection &db) {
            return AppDatabaseFeedQuery::fetchRows(db, filter, searchProjection, AppDatabase::firstPageSize)
                .size();
        });
        printPlans((std::string(query) + " (walking the feed)").c_str(), [filter, searchProjection](SqlConnection &db) {
            return AppDatabaseFeedQuery::fetchRows(db, filter, searchProjection, AppDatabase::firstPageSize, 0)
                .size();
        });
        printPlans((std::string(query) + " (count)").c_str(), [filter](SqlConnection &db) {
            return size_t(AppDatabaseFeedQuery::count(db, AppDatabaseFeedQuery::feedFilter(filter)));
        });
    }
    printPlans("similar ids", [embedding = lib.embedding](SqlConnection &db) {
        return AppDatabase::similarScreenshotIDs(db, embedding, 0.7, AppDatabase::firstPageSize).size();
    });
    std::fflush(stdout);
}

// --- Benchmarks ---------------------------------------------------------------------------------

void BM_FeedFirstPage(benchmark::State &state)
{
    Library &lib = library();
    size_t rows = 0;
    for (auto _ : state)
        rows = wait(lib.database->firstPage({}, {}, {}, {}, {})).size();
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_FeedFirstPage)->Unit(benchmark::kMillisecond);

// The feed window of 200 rows with its count of matching rows, as the library store asks.
void BM_FeedWindow(benchmark::State &state)
{
    Library &lib = library();
    int64_t count = 0;
    for (auto _ : state)
        count
            = wait(lib.database->fetchWindow({}, {}, {}, {}, {}, {}, AppDatabase::firstPageSize)).totalCount;
    state.counters["matches"] = double(count);
}
BENCHMARK(BM_FeedWindow)->Unit(benchmark::kMillisecond);

const char *const searchQueries[] = { "invoice march", "the", "ing" };

// The first 200 matches in feed order.
void BM_SearchFirstPage(benchmark::State &state)
{
    Library &lib = library();
    const QString query = QString::fromLatin1(searchQueries[state.range(0)]);
    state.SetLabel(searchQueries[state.range(0)]);
    size_t rows = 0;
    for (auto _ : state)
        rows = wait(lib.database->firstPage({}, query, {}, {}, {})).size();
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_SearchFirstPage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The search window: 200 rows with the count of all matches.
void BM_SearchWindow(benchmark::State &state)
{
    Library &lib = library();
    const QString query = QString::fromLatin1(searchQueries[state.range(0)]);
    state.SetLabel(searchQueries[state.range(0)]);
    int64_t count = 0;
    for (auto _ : state)
        count = wait(lib.database->fetchWindow({}, query, {}, {}, {}, {}, AppDatabase::firstPageSize))
                    .totalCount;
    state.counters["matches"] = double(count);
}
BENCHMARK(BM_SearchWindow)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The search rows the search screen observes: up to 5000 matches with their recognised lines.
void BM_SearchRows(benchmark::State &state)
{
    Library &lib = library();
    const QString query = QString::fromLatin1(searchQueries[state.range(0)]);
    state.SetLabel(searchQueries[state.range(0)]);
    Filter filter;
    filter.query = query;
    const QString projection = AppDatabaseFeedQuery::listProjection(true, true);
    size_t rows = 0;
    for (auto _ : state) {
        rows = wait(lib.database->dbWriter().read([filter, projection](SqlConnection &db) {
            return AppDatabaseFeedQuery::fetchRows(db, filter, projection, AppDatabase::maxSearchRows).size();
        }));
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_SearchRows)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_SimilarIds(benchmark::State &state)
{
    Library &lib = library();
    size_t ids = 0;
    for (auto _ : state) {
        ids = wait(lib.database->dbWriter().read([embedding = lib.embedding](SqlConnection &db) {
            return AppDatabase::similarScreenshotIDs(db, embedding, 0.7, AppDatabase::firstPageSize).size();
        }));
    }
    state.counters["ids"] = double(ids);
}
BENCHMARK(BM_SimilarIds)->Unit(benchmark::kMillisecond);

// The first search after the visible embeddings changed, which reads the copy anew (the write
// that redraws the version is not timed).
void BM_SimilarIdsAfterChange(benchmark::State &state)
{
    Library &lib = library();
    size_t ids = 0;
    for (auto _ : state) {
        state.PauseTiming();
        wait(lib.database->dbWriter().write([](SqlConnection &db) {
            db.executeScript(
                QStringLiteral("UPDATE screenshot_visible_embedding_version SET version = random()"));
            return true;
        }));
        state.ResumeTiming();
        ids = wait(lib.database->dbWriter().read([embedding = lib.embedding](SqlConnection &db) {
            return AppDatabase::similarScreenshotIDs(db, embedding, 0.7, AppDatabase::firstPageSize).size();
        }));
    }
    state.counters["ids"] = double(ids);
}
BENCHMARK(BM_SimilarIdsAfterChange)->Unit(benchmark::kMillisecond);

// The memory the copy of the visible embeddings takes, and the same search by SQL alone (on a
// connection of its own, which has no copy), as every search ran before the copy.
void BM_SimilarIdsBySql(benchmark::State &state)
{
    Library &lib = library();
    const AppDatabaseVisibleEmbeddings::Usage usage = wait(lib.database->dbWriter().read([](SqlConnection &db) {
        const auto embeddings = AppDatabaseVisibleEmbeddings::of(db);
        return embeddings ? embeddings->usage() : AppDatabaseVisibleEmbeddings::Usage {};
    }));
    auto connection = SqlConnection::open(lib.path, {});
    AppDatabase::prepareConnection(*connection);
    size_t ids = 0;
    for (auto _ : state)
        ids = AppDatabase::similarScreenshotIDs(*connection, lib.embedding, 0.7, AppDatabase::firstPageSize).size();
    state.counters["ids"] = double(ids);
    state.counters["copy_rows"] = double(usage.rows);
    state.counters["copy_MB"] = double(usage.bytes) / 1e6;
}
BENCHMARK(BM_SimilarIdsBySql)->Unit(benchmark::kMillisecond);

// From submitting a write that renames the newest screenshot until the feed observation's
// callback has the changed window, on the main thread.
void BM_ObservationDelivery(benchmark::State &state)
{
    Library &lib = library();
    const bool search = state.range(0) == 1;
    state.SetLabel(search ? "search window \"invoice march\"" : "feed window");
    QEventLoop loop;
    int delivered = 0;
    SteadyClock::time_point deliveredAt;
    auto observation = lib.database->observeWindow(
        {}, search ? std::optional<QString>(QStringLiteral("invoice march")) : std::nullopt, {}, {}, {}, {},
        AppDatabase::firstPageSize,
        [&](const AppDatabase::ScreenshotWindow &) {
            deliveredAt = SteadyClock::now();
            ++delivered;
            loop.quit();
        },
        [](std::exception_ptr) { std::abort(); });
    while (delivered == 0)
        loop.exec();
    QUuid target = lib.newestId;
    if (search) {
        Filter filter;
        filter.query = QStringLiteral("invoice march");
        target = wait(lib.database->dbWriter().read([filter](SqlConnection &db) {
            return AppDatabaseFeedQuery::fetchRows(
                db, filter, AppDatabaseFeedQuery::listProjection(true, false), 1)
                .front()
                .id();
        }));
    }
    const QString idText = target.toString(QUuid::WithoutBraces).toUpper();
    // Every run of the benchmark writes names never written before, or no change is delivered.
    static int64_t revision = 0;
    for (auto _ : state) {
        const int before = delivered;
        const QString name = QStringLiteral("invoice march renamed %1").arg(++revision);
        const auto started = SteadyClock::now();
        wait(lib.database->dbWriter().write([idText, name](SqlConnection &db) {
            return db.execute(
                QStringLiteral("UPDATE screenshot SET generatedName = ? WHERE id = ?"), name, idText);
        }));
        while (delivered == before)
            loop.exec();
        state.SetIterationTime(std::chrono::duration<double>(deliveredAt - started).count());
    }
}
BENCHMARK(BM_ObservationDelivery)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond);

// From committing a write that changes which rows the feed shows, so that the window's count
// changes too, until the feed observation delivers the new window: inserting a new newest
// screenshot, deleting the newest one, and moving the newest one to the trash and making it
// private (each undone by the next iteration, which is measured as well).
enum class VisibleChange { insert, remove, trash, hide };

void BM_ObservationDeliveryCounted(benchmark::State &state)
{
    static const char *const labels[] = { "insert", "delete", "trash/restore", "private/visible" };
    Library &lib = library();
    const auto change = VisibleChange(state.range(0));
    state.SetLabel(labels[state.range(0)]);
    QEventLoop loop;
    int delivered = 0;
    int64_t count = 0;
    SteadyClock::time_point deliveredAt;
    auto observation = lib.database->observeWindow(
        {}, {}, {}, {}, {}, {}, AppDatabase::firstPageSize,
        [&](const AppDatabase::ScreenshotWindow &window) {
            deliveredAt = SteadyClock::now();
            count = window.totalCount;
            ++delivered;
            loop.quit();
        },
        [](std::exception_ptr) { std::abort(); });
    while (delivered == 0)
        loop.exec();
    static std::mt19937_64 random(77);
    static TextGenerator text(random);
    static int inserted = 0;
    bool undo = false;
    double writeSeconds = 0;
    // The row that the trash and private changes hide and show again: the newest one shown.
    const QString target = wait(lib.database->dbWriter().read([](SqlConnection &db) {
        return *db.fetchOne<QString>(QStringLiteral("SELECT id FROM screenshot WHERE trashedAt IS NULL AND NOT "
                                                    "isPrivate ORDER BY createdAt DESC, id ASC LIMIT 1"));
    }));
    for (auto _ : state) {
        const int before = delivered;
        Screenshot fresh = generatedScreenshot(random, text, libraryRows() + inserted);
        fresh.createdAt = libraryEnd().addSecs(60 * ++inserted);
        fresh.isPrivate = false;
        fresh.trashedAt.reset();
        const auto started = SteadyClock::now();
        wait(lib.database->dbWriter().write([change, undo, &fresh, &target](SqlConnection &db) {
            switch (change) {
            case VisibleChange::insert:
                ScreenshotRow::insert(db, fresh);
                break;
            case VisibleChange::remove:
                db.execute(QStringLiteral("DELETE FROM screenshot WHERE id = (SELECT id FROM screenshot "
                                          "WHERE trashedAt IS NULL AND NOT isPrivate ORDER BY createdAt DESC, "
                                          "id ASC LIMIT 1)"));
                break;
            case VisibleChange::trash:
                db.execute(QStringLiteral("UPDATE screenshot SET trashedAt = ? WHERE id = ?"),
                    undo ? SqlValue() : SqlValue(QStringLiteral("2026-12-02 00:00:00.000")), target);
                break;
            case VisibleChange::hide:
                db.execute(QStringLiteral("UPDATE screenshot SET isPrivate = ? WHERE id = ?"), undo ? 0 : 1, target);
                break;
            }
            return true;
        }));
        const auto written = SteadyClock::now();
        undo = !undo;
        while (delivered == before)
            loop.exec();
        state.SetIterationTime(std::chrono::duration<double>(deliveredAt - started).count());
        // Until the write's completion reached this thread (a delivery that came first counts
        // in full): how much of the time is the write itself, how much the fetch after it.
        writeSeconds += std::chrono::duration<double>(std::min(written, deliveredAt) - started).count();
    }
    state.counters["matches"] = double(count);
    state.counters["write_ms"] = benchmark::Counter(writeSeconds * 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ObservationDeliveryCounted)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// Our own main: the plans and the database size go out before the benchmarks run.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    printReport();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
