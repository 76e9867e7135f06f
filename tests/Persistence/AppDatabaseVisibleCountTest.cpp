// The visible-row counts that the triggers of migration "v3" keep: after any mix of changes
// they equal a real count, and the feed window's count reads them.

#include "AppDatabaseFeedTestSupport.h"

#include "Persistence/AppDatabaseSchema.h"
#include "Persistence/Sql/SqlMigrator.h"

#include <gtest/gtest.h>

#include <map>

using namespace tessaly;
using namespace tessaly::test;

namespace {

using Source = Screenshot::Source;

// The kinds of change that apply can make. Most work on the row picked by the step's number;
// removeAll and failedWrite work on the whole table and ignore it.
enum class Op { insertVisible, insertPrivate, insertTrashed, remove, trash, restore, hide, show, moveTo, saveHidden, saveShown, removeAll, failedWrite };

// The source matters only to the inserts, the saves and moveTo. The other kinds ignore it, which
// is why the sequences below give it just where it differs from macos or is the point of the step.
struct Step {
    Op op;
    int n = 0;
    Source source = Source::macos;
};

// The name becomes part of the test's name, so it must be unique in the suite and hold only
// letters, digits and underscores, as GoogleTest requires.
struct Sequence {
    const char *name;
    std::vector<Step> steps;
};

Screenshot sample(int n, Source source)
{
    Screenshot s = sampleScreenshot(n);
    s.source = source;
    return s;
}

// Makes one change through plain SQL or the row helpers, without touching the count table itself,
// so whatever happens to the counts is the work of the triggers. It opens no transaction; the
// caller supplies it.
void apply(SqlConnection &db, const Step &step)
{
    const QString id = uuidText(sampleId(step.n));
    switch (step.op) {
    case Op::insertVisible:
    case Op::insertPrivate:
    case Op::insertTrashed: {
        Screenshot s = sample(step.n, step.source);
        s.isPrivate = step.op == Op::insertPrivate;
        if (step.op == Op::insertTrashed)
            s.trashedAt = utc("2025-05-01 00:00:00.000");
        ScreenshotRow::insert(db, s);
        break;
    }
    case Op::remove:
    case Op::trash:
    case Op::restore:
    case Op::hide:
    case Op::show: {
        // Each statement changes one column or deletes the row, and runs even if the row already
        // has that value or does not exist. A new kind that shares this branch needs an entry
        // here, as at() throws for a missing key.
        static const std::map<Op, const char *> statements = {
            { Op::remove, "DELETE FROM screenshot WHERE id = ?" },
            { Op::trash, "UPDATE screenshot SET trashedAt = '2025-05-01 00:00:00.000' WHERE id = ?" },
            { Op::restore, "UPDATE screenshot SET trashedAt = NULL WHERE id = ?" },
            { Op::hide, "UPDATE screenshot SET isPrivate = 1 WHERE id = ?" },
            { Op::show, "UPDATE screenshot SET isPrivate = 0 WHERE id = ?" },
        };
        db.execute(QString::fromLatin1(statements.at(step.op)), id);
        break;
    }
    case Op::moveTo:
        db.execute(QStringLiteral("UPDATE screenshot SET source = ? WHERE id = ?"), toString(step.source), id);
        break;
    case Op::saveHidden:
    case Op::saveShown: {
        // The whole row written back, as the store saves an edited record.
        Screenshot s = sample(step.n, step.source);
        // Built afresh from the sample rather than read back, so one save can change privacy and
        // source together: saving row 1 as shown with ipad, after it was hidden as macos, must add
        // to ipad only.
        s.isPrivate = step.op == Op::saveHidden;
        ScreenshotRow::save(db, s);
        break;
    }
    case Op::removeAll:
        db.execute(QStringLiteral("DELETE FROM screenshot"));
        break;
    case Op::failedWrite:
        // Changes of a transaction that fails leave the counts as they were.
        db.execute(QStringLiteral("UPDATE screenshot SET isPrivate = 1 - isPrivate"));
        // The NULL id makes this insert fail after the update above has already run, so there are
        // changes to roll back.
        db.execute(QStringLiteral("INSERT INTO screenshot (id) VALUES (NULL)"));
        break;
    }
}

using Counts = std::map<QString, int64_t>;

// Sources with a count of 0 are left out, because the grouped query in realCounts has no group for
// a source without visible rows. Without the filter, a source whose last visible row moved away
// could make the two maps differ.
Counts keptCounts(SqlConnection &db)
{
    Counts counts;
    SqlStatement s = db.prepare(QStringLiteral("SELECT source, visible FROM screenshot_visible_count WHERE visible != 0"));
    while (s.step())
        counts[s.text(0)] = s.int64(1);
    return counts;
}

// Counts from the rows themselves and so sets what visible means here: neither trashed nor
// private.
Counts realCounts(SqlConnection &db)
{
    Counts counts;
    SqlStatement s = db.prepare(QStringLiteral(
        "SELECT source, COUNT(*) FROM screenshot WHERE trashedAt IS NULL AND NOT isPrivate GROUP BY source"));
    while (s.step())
        counts[s.text(0)] = s.int64(1);
    return counts;
}

// The kept counts, the real ones, and the feed window's counts of everything and of each origin.
void expectCountsMatch(TempLibrary &library)
{
    const Counts real = library.read([](SqlConnection &db) { return realCounts(db); });
    EXPECT_EQ(library.read([](SqlConnection &db) { return keptCounts(db); }), real);
    int64_t total = 0;
    for (const auto &[source, count] : real)
        total += count;
    // The window is limited to one row, so the total cannot simply be the number of ids it
    // returned.
    EXPECT_EQ(wait(library.db().fetchWindow({}, {}, {}, {}, {}, {}, 1)).totalCount, total);
    // The window of one origin is counted row by row; the families these rows carry split into
    // this computer's (macos) and read-in ones (the handheld families).
    const auto realOf = [&real](std::initializer_list<Source> sources) {
        int64_t sum = 0;
        for (const Source source : sources) {
            const auto found = real.find(toString(source));
            sum += found == real.end() ? 0 : found->second;
        }
        return sum;
    };
    EXPECT_EQ(
        wait(library.db().fetchWindow(ScreenshotOrigin::thisComputer, {}, {}, {}, {}, {}, 1)).totalCount,
        realOf({ Source::macos, Source::unknown }));
    EXPECT_EQ(wait(library.db().fetchWindow(ScreenshotOrigin::imported, {}, {}, {}, {}, {}, 1)).totalCount,
        realOf({ Source::iphone, Source::ipad, Source::watch, Source::carplay }));
}

class VisibleCounts : public ::testing::TestWithParam<Sequence> {};

// Compares after each step and not just at the end, so that a count that goes wrong and is later
// evened out by an opposite error is still caught.
TEST_P(VisibleCounts, EqualARealCountAfterEveryStep)
{
    TempLibrary library;
    for (const Step &step : GetParam().steps) {
        // A failure prints the step's kind as its position in Op, counted from 0: 3 is remove, 12
        // is failedWrite.
        SCOPED_TRACE(int(step.op));
        if (step.op == Op::failedWrite) {
            // The exception must get out of write; the counts are then compared as after any other
            // step.
            EXPECT_ANY_THROW(library.write([step](SqlConnection &db) { apply(db, step); }));
        } else {
            library.write([step](SqlConnection &db) { apply(db, step); });
        }
        expectCountsMatch(library);
    }
}

// The sequences repeat changes and overlap the two reasons for being hidden. In
// privateAndTrashCombined the visible count runs 1, 0, 0, 0, 0, 0, 1, 0, 0: showing a trashed row
// or restoring a private one adds nothing, and hiding twice subtracts once. Removing row 4 in
// deletionsOfEveryKind hits no row.
INSTANTIATE_TEST_SUITE_P(AppDatabase, VisibleCounts,
    ::testing::Values(
        Sequence { "insertsOfEveryKind",
            { { Op::insertVisible, 1 }, { Op::insertPrivate, 2 }, { Op::insertTrashed, 3 },
                { Op::insertVisible, 4, Source::iphone }, { Op::insertPrivate, 5, Source::iphone } } },
        Sequence { "trashRestoreTwiceAndTrashedRowsTrashedAgain",
            { { Op::insertVisible, 1 }, { Op::insertVisible, 2 }, { Op::trash, 1 }, { Op::trash, 1 },
                { Op::restore, 1 }, { Op::restore, 1 }, { Op::trash, 2 }, { Op::restore, 2 } } },
        Sequence { "privateAndTrashCombined",
            { { Op::insertVisible, 1 }, { Op::hide, 1 }, { Op::trash, 1 }, { Op::show, 1 }, { Op::hide, 1 },
                { Op::restore, 1 }, { Op::show, 1 }, { Op::hide, 1 }, { Op::hide, 1 } } },
        Sequence { "deletionsOfEveryKind",
            { { Op::insertVisible, 1 }, { Op::insertPrivate, 2 }, { Op::insertTrashed, 3 }, { Op::remove, 1 },
                { Op::remove, 2 }, { Op::remove, 3 }, { Op::remove, 4 } } },
        Sequence { "sourceChanges",
            { { Op::insertVisible, 1 }, { Op::insertPrivate, 2 }, { Op::moveTo, 1, Source::iphone },
                { Op::moveTo, 2, Source::ipad }, { Op::show, 2 }, { Op::moveTo, 2, Source::macos },
                { Op::moveTo, 1, Source::iphone } } },
        Sequence { "wholeRowSaves",
            { { Op::insertVisible, 1 }, { Op::saveHidden, 1 }, { Op::saveHidden, 1 },
                { Op::saveShown, 1, Source::ipad }, { Op::saveShown, 1, Source::ipad } } },
        Sequence { "deleteAllThenAgain",
            { { Op::insertVisible, 1 }, { Op::insertVisible, 2, Source::iphone }, { Op::insertPrivate, 3 },
                { Op::removeAll }, { Op::insertVisible, 4 } } },
        Sequence { "failedTransaction",
            { { Op::insertVisible, 1 }, { Op::insertPrivate, 2 }, { Op::failedWrite }, { Op::show, 2 } } }),
    [](const auto &info) { return std::string(info.param.name); });

// A library that a build with only the first two migrations left, holding rows of several
// sources, some private or trashed: opened, it keeps its rows and gains the counts.
TEST(AppDatabaseVisibleCountMigration, SecondVersionLibraryGainsCountsOfItsRows)
{
    TempLibrary library;
    // The library has to let go of its database before the files are deleted and built anew at the
    // same path.
    library.close();
    // SQLite keeps its write-ahead log and shared memory in side files; a log left behind could be
    // taken for part of the new database. A file that does not exist is simply not removed.
    for (const char *suffix : { "", "-wal", "-shm" })
        QFile::remove(library.path() + QLatin1String(suffix));
    {
        auto connection = SqlConnection::open(library.path(), {});
        AppDatabase::prepareConnection(*connection);
        // Only the first two migrations are registered, so no triggers exist yet while the rows
        // below are inserted.
        SqlMigrator migrator;
        migrator.registerMigration(QStringLiteral("v1"), &AppDatabaseSchema::migrateV1);
        migrator.registerMigration(QStringLiteral("v2"), &AppDatabaseSchema::migrateV2);
        migrator.migrate(*connection);
        connection->inTransaction([&] {
            for (int n = 1; n <= 12; ++n) {
                const Source source = n % 3 == 0 ? Source::iphone : n % 3 == 1 ? Source::macos : Source::ipad;
                // Of the 12 rows, 4, 8 and 12 are private and 5 and 10 are trashed. That leaves 7
                // visible: 3, 6 and 9 from iphone, 1 and 7 from macos, 2 and 11 from ipad.
                apply(*connection, { n % 4 == 0 ? Op::insertPrivate : n % 5 == 0 ? Op::insertTrashed : Op::insertVisible, n, source });
            }
        });
    }
    // The block above has ended, so its connection is closed before the library opens the file and
    // runs the remaining migrations.
    library.open();
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")), 12);
    EXPECT_EQ(library.read([](SqlConnection &c) { return SqlMigrator::appliedIdentifiers(c); }),
        (QStringList { QStringLiteral("v1"), QStringLiteral("v2"), QStringLiteral("v3"), QStringLiteral("v4"), QStringLiteral("v5"), QStringLiteral("v6"), QStringLiteral("v7") }));
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot_visible_embedding_version")), 1);
    expectCountsMatch(library);
    // And they keep up with what follows.
    library.write([](SqlConnection &db) {
        // Hiding row 1 and showing row 4 cancel out for macos, which stays at 2, while removing
        // row 3 takes iphone from 3 to 2.
        apply(db, { Op::hide, 1 });
        apply(db, { Op::show, 4 });
        apply(db, { Op::remove, 3 });
    });
    expectCountsMatch(library);
}

} // namespace
