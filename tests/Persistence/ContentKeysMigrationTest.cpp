/*
 * Runs the content key migration on a library filled with known old, new and outdated key values
 * and checks what it rewrites. For each case a screenshot is inserted and read back, its keys are
 * computed from the row as read, and the chosen ones are written with plain SQL next to a note of
 * the values expected afterwards. Then the migration's record is deleted and the library is
 * reopened once, so a single run handles all the rows together. The expectations are kept in the
 * order of the cases and are matched up by index.
 */
#include "AppDatabaseTestSupport.h"

#include "Core/Sha256.h"
#include "Persistence/ContentKeys.h"
#include "Persistence/ContentKeysMigration.h"
#include "Persistence/Sql/SqlMigrator.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// The key the indexer wrote before the shared keys, computed here on its own from a row as read
// back: id, lower-case hex digest, edit time in ms (0 without one) and the readable strokes
// re-encoded, joined by newlines.
int64_t formerKey(const Screenshot &shot)
{
    // A row that was never edited and has no annotations still gets its zero and the final
    // newline, so its material ends in "\n0\n" and not right after the digest.
    QByteArray material = uuidText(shot.id()).toUtf8() + '\n' + shot.sha256.toHex() + '\n'
        + QByteArray::number(shot.editedAt ? shot.editedAt->toMSecsSinceEpoch() : 0) + '\n';
    if (shot.annotations)
        material += *encodeStrokesJSON(*shot.annotations);
    const QByteArray digest = Sha256::hash(material);
    // Takes the first eight digest bytes, highest first: bytes 01 02 give 0x0102 after two rounds.
    // The shift is done unsigned so that it may run over the sign bit, and the uint8_t cast keeps
    // a byte such as 0xFF from widening to all ones and wiping out the bytes before it. A first
    // byte of 0x80 or more makes the key negative.
    int64_t key = 0;
    for (int i = 0; i < 8; ++i)
        key = int64_t((uint64_t(key) << 8) | uint8_t(digest[i]));
    return key;
}

Screenshot readRow(TempLibrary &library, const QUuid &id)
{
    return library.read([id](SqlConnection &c) {
        SqlStatement row = c.prepare(QStringLiteral("SELECT * FROM screenshot WHERE id = ?"));
        row.bind(1, uuidText(id));
        EXPECT_TRUE(row.step());
        return ScreenshotRow::decode(row);
    });
}

// The three places where a row's content keys are stored: two columns of screenshot and the
// contentKey of its screenshot_index_sync row. An empty stash means there is no such key, which
// compares as different from a stash of 0.
struct Stored {
    int64_t name = 0;
    int64_t summary = 0;
    std::optional<int64_t> stash;
    friend bool operator==(const Stored &, const Stored &) = default;
};

// GoogleTest finds this by argument type, so a failed comparison prints the three keys and not the
// raw bytes of the struct.
void PrintTo(const Stored &s, std::ostream *out)
{
    *out << "{name " << s.name << ", summary " << s.summary << ", stash "
         << (s.stash ? std::to_string(*s.stash) : std::string("none")) << "}";
}

Stored storedKeys(TempLibrary &library, const QUuid &id)
{
    return library.read([id](SqlConnection &c) {
        Stored stored;
        // The sync key comes from a subselect, which yields NULL when the screenshot has no sync
        // row. The screenshot is still returned then, with an empty stash, where an inner join
        // would have returned nothing.
        SqlStatement row = c.prepare(QStringLiteral(
            "SELECT generatedNameRevision, aiSummaryRevision, (SELECT contentKey FROM screenshot_index_sync "
            "WHERE screenshotId = screenshot.id) FROM screenshot WHERE id = ?"));
        row.bind(1, uuidText(id));
        EXPECT_TRUE(row.step());
        stored.name = row.column<int64_t>(0);
        stored.summary = row.column<int64_t>(1);
        if (!row.isNull(2))
            stored.stash = row.column<int64_t>(2);
        return stored;
    });
}

// Sets the name and summary texts even when their keys are 0, because the test ends by counting
// the rows that still hold both texts and expects as many as there are cases.
void writeKeys(TempLibrary &library, const QUuid &id, const Stored &keys)
{
    library.write([id, keys](SqlConnection &c) {
        c.execute(QStringLiteral("UPDATE screenshot SET generatedName = 'name', generatedNameRevision = ?, "
                                 "aiSummary = 'summary', aiSummaryRevision = ? WHERE id = ?"),
            keys.name, keys.summary, uuidText(id));
        if (keys.stash) {
            c.execute(
                QStringLiteral("INSERT INTO screenshot_index_sync (screenshotId, contentKey, computedAt, "
                               "payloadVersion, state, quality) VALUES (?, ?, 1, 1, 'local', 0)"),
                uuidText(id), *keys.stash);
        }
    });
}

} // namespace

// A library whose stored keys were written under the former key, relaunched with "v5" not yet
// applied: the values that matched their row's current content move to the shared keys, stale
// and foreign ones stay, and rows without keys are untouched.
TEST(ContentKeysMigration, RewritesOnlyKeysOfTheCurrentContent)
{
    TempLibrary library;
    enum class Setup { matching, stale, alreadyShared, noKeys, stashOnlyMatching, mixed };
    struct Case {
        const char *name;
        Setup setup;
        std::optional<QString> annotations; // written as the row's annotationsJSON text
        bool edited;
    };
    const QString pen = strokeJson("pen");
    const QString redact = strokeJson("redact");
    // The stroke with nothing but a tool lacks the other required keys, so it is dropped on
    // reading. The former key of that row therefore covers the one whole pen stroke, although the
    // stored text has two elements.
    const std::vector<Case> cases {
        { "matching, plain row", Setup::matching, std::nullopt, false },
        { "matching, edited with a pen and a redaction", Setup::matching,
            QStringLiteral("[%1,%2]").arg(pen, redact), true },
        { "matching, one unreadable stroke", Setup::matching,
            QStringLiteral("[%1,{\"tool\":\"pen\"}]").arg(pen), true },
        { "stale: keys of an earlier edit", Setup::stale, QStringLiteral("[%1]").arg(redact), true },
        { "already the shared keys", Setup::alreadyShared, QStringLiteral("[%1]").arg(pen), true },
        { "no keys at all", Setup::noKeys, std::nullopt, false },
        { "stash only, matching", Setup::stashOnlyMatching, std::nullopt, true },
        { "name matching, summary and stash stale", Setup::mixed, std::nullopt, true },
    };

    struct Expectation {
        QUuid id;
        Stored expected;
    };
    std::vector<Expectation> expectations;
    int n = 0;
    for (const Case &c : cases) {
        Screenshot shot = sampleScreenshot(++n);
        // Adds the case number in milliseconds, so the second row is edited at 10:11:12.347. A key
        // that lost the milliseconds would not match.
        if (c.edited)
            shot.editedAt = utc("2025-04-02 10:11:12.345").addMSecs(n);
        library.insert(shot);
        if (c.annotations) {
            // Written as text, past the stroke encoder, so that an element the encoder could not
            // produce can be stored too.
            library.write([id = shot.id(), text = *c.annotations](SqlConnection &db) {
                db.execute(QStringLiteral("UPDATE screenshot SET annotationsJSON = ? WHERE id = ?"), text,
                    uuidText(id));
            });
        }
        // Read only after the annotations are in place: the keys below must come from the dates
        // and strokes as the database gives them back.
        const Screenshot row = readRow(library, shot.id());
        const int64_t former = formerKey(row);
        const int64_t shortKey = contentKey(row.id(), row.sha256);
        const int64_t indexKey = indexContentKey(row);
        // The same row as it would have been a minute before its edit. A row without an edit gets
        // a fixed date instead, because its current former key was made with 0 for the time.
        Screenshot earlier = row;
        earlier.editedAt = row.editedAt ? row.editedAt->addSecs(-60) : utc("2020-01-01 00:00:00.000");
        const int64_t staleKey = formerKey(earlier);
        // If the former key equalled a shared one, the matching cases would pass even with a
        // migration that changes nothing.
        ASSERT_NE(former, shortKey) << c.name;
        ASSERT_NE(former, indexKey) << c.name;

        Stored written;
        Stored expected;
        switch (c.setup) {
        case Setup::matching:
            // One former key stood in all three places, but two different keys replace it: the
            // name gets the one made from id and digest, the summary and the stash get the index
            // key.
            written = { former, former, former };
            expected = { shortKey, indexKey, indexKey };
            break;
        case Setup::stale:
            written = expected = { staleKey, staleKey, staleKey };
            break;
        case Setup::alreadyShared:
            written = expected = { shortKey, indexKey, indexKey };
            break;
        case Setup::noKeys:
            written = expected = { 0, 0, std::nullopt };
            break;
        case Setup::stashOnlyMatching:
            written = { 0, 0, former };
            expected = { 0, 0, indexKey };
            break;
        case Setup::mixed:
            // Each value is judged by itself, so the name moves while the outdated summary and
            // stash beside it stay.
            written = { former, staleKey, staleKey };
            expected = { shortKey, staleKey, staleKey };
            break;
        }
        writeKeys(library, shot.id(), written);
        expectations.push_back({ shot.id(), expected });
    }

    // As a library written before "v5" is: the migration not recorded.
    library.write([](SqlConnection &c) {
        // Reopening would otherwise find the identifier recorded and pass over the rows just
        // written.
        c.execute(QStringLiteral("DELETE FROM tessaly_migrations WHERE identifier = ?"),
            QString::fromLatin1(ContentKeysMigration::identifier));
    });
    library.close();
    library.open();

    EXPECT_TRUE(library.read([](SqlConnection &c) { return SqlMigrator::appliedIdentifiers(c); })
                    .contains(QString::fromLatin1(ContentKeysMigration::identifier)));
    // The loop above adds exactly one expectation per case, so the same index is valid in both
    // lists.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(storedKeys(library, expectations[i].id), expectations[i].expected) << cases[i].name;
    // Nothing else moved: the names and summaries are still there.
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE generatedName = 'name' AND "
                                           "aiSummary = 'summary'")),
        int64_t(cases.size()));

    // Applied once: a second launch leaves the rewritten keys as they are.
    library.close();
    library.open();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(storedKeys(library, expectations[i].id), expectations[i].expected) << cases[i].name;
}
