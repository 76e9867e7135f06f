// A server-won record's values written into its row (the bulk lane's rules unless a case says
// otherwise), and the row writes of accepted saves, over a real library database.
#include "Sync/ConflictMergeEntry.h"
#include "Core/DateText.h"
#include "Core/ManualClock.h"
#include "Drawing/Stroke.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ContentKeys.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Sync/SyncBatchQueries.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// JSON text of a single two-point stroke. The stroke gets a new id on each call, so two calls
// never give equal text; a test that needs the same edit twice has to keep the first result, as
// localText does.
QString strokesText(Stroke::Tool tool)
{
    const Stroke stroke(QUuid::createUuid(), { StrokePoint { 1, 2, 1 }, StrokePoint { 3, 4, 1 } },
        CodableColor {}, 4, tool, std::nullopt,
        tool == Stroke::Tool::redact ? std::optional(Stroke::RedactStyle::solid) : std::nullopt);
    return QString::fromUtf8(encodeStrokesJSON({ stroke }).value());
}

// The columns a merge may touch, as they stand in the database. Optional members keep NULL apart
// from a stored value, which the tests for cleared texts depend on.
struct RowColumns {
    std::optional<QString> annotationsJSON;
    std::optional<QString> editedAt;
    int64_t contentRevision = 0;
    std::optional<QString> ocrText;
    std::optional<QString> aiSummary;
    int64_t aiSummaryRevision = 0;
    std::optional<QString> generatedName;
    int64_t generatedNameRevision = 0;
    bool sharedOut = false;
    std::optional<QByteArray> systemFields;
    bool thumbnailSynced = false;
};

// An in-memory library holding one row with a pen stroke, recognised text and a summary that fits
// its content. A test builds an entry, usually from sameEdit, passes it through merge and reads
// the result back with columns. The member row keeps the values from before the merge and is not
// refreshed, so expectations about the outcome must come from columns.
class RowMerge : public ::testing::Test {
protected:
    void SetUp() override
    {
        row = Screenshot(QUuid::createUuid());
        row.createdAt = clock.now();
        row.sha256 = QByteArray(32, 'a');
        row.width = 10;
        row.height = 10;
        // One minute before the clock's time and built from whole milliseconds, so the value can
        // go through the database text and come back equal.
        row.editedAt = QDateTime::fromMSecsSinceEpoch(clock.now().toMSecsSinceEpoch() - 60'000, Qt::UTC);
        // Must be set before currentKey is called below, as the key covers this text.
        localText = strokesText(Stroke::Tool::pen);
        // The strokes come from decoding localText rather than from a second strokesText call, so
        // the row stores the very text the entries send.
        row.annotations = decodeStrokesJSON(localText.toUtf8()).value().strokes;
        row.ocrText = QStringLiteral("recognised");
        row.aiSummary = QStringLiteral("local summary");
        // Makes the summary valid for the row as inserted. The key is computed from the hash, the
        // edit time and the annotation text, so all three have to be set by now.
        row.aiSummaryRevision = currentKey();
        insert(row);
    }
    // The row's id as the tests look it up in SQL. QUuid prints lower case, so the upper-casing is
    // needed for the text to match the stored one.
    QString name() const { return row.id().toString(QUuid::WithoutBraces).toUpper(); }
    // Key of the annotated content: image hash, edit time and annotation text. It is computed from
    // the fixture's members, not from the database, so it stands for the merged content only while
    // the entry carries the same edit.
    int64_t currentKey() const { return indexContentKey(row.id(), row.sha256, row.editedAt, localText); }
    // Key of the image alone. Annotations and edit time do not enter it, so a name made for the
    // image stays valid through an edit.
    int64_t imageKey() const { return contentKey(row.id(), row.sha256); }
    void insert(const Screenshot &shot)
    {
        test::wait(
            database->dbWriter().write([shot](SqlConnection &db) { ScreenshotRow::insert(db, shot); }));
    }
    // The entry as the server's unchanged copy of the row's edit would give it.
    ConflictMergeEntry sameEdit() const
    {
        ConflictMergeEntry entry;
        entry.name = name();
        entry.annotationsJSON = localText;
        entry.editedAt = row.editedAt;
        return entry;
    }
    // Fetches the row and merges the entry within one database write, so both see the same state.
    // The row looked up is the fixture's own, whatever name the entry carries; with withRow false
    // the merge is given a null row although the database still holds one.
    ConflictMergeEntry::Outcome merge(
        const ConflictMergeEntry &entry, bool withRow = true, ConflictMergeEntry::Rules rules = laneRules())
    {
        auto writing = database->dbWriter().write([entry, withRow, rules, name = name()](SqlConnection &db) {
            SqlStatement select = db.prepare(
                QStringLiteral("SELECT %1 FROM screenshot WHERE id = ?").arg(ScreenshotRow::selectList()));
            select.bind(1, name);
            const std::vector<Screenshot> rows = ScreenshotRow::fetchAll(select);
            // Points into rows, so it is valid only inside this lambda. An empty result gives
            // null, the same as withRow false.
            const Screenshot *found = withRow && !rows.empty() ? &rows.front() : nullptr;
            return entry.mergeIntoRow(db, found, std::nullopt, rules);
        });
        return test::wait(writing);
    }
    // Differs from a default Rules in one flag: a summary that fits neither side's content is
    // cleared. Tests of the engine's behaviour pass a plain Rules instead.
    static ConflictMergeEntry::Rules laneRules()
    {
        ConflictMergeEntry::Rules rules;
        rules.clearsStaleSummary = true;
        return rules;
    }
    // Reads one row's columns by id. An id without a row gives the defaults of RowColumns, which
    // look like a row of NULLs and zeros, so a test must not take such a result as proof that the
    // row exists.
    RowColumns columns(const QString &id) const
    {
        auto reading = database->dbWriter().read([id](SqlConnection &db) {
            SqlStatement row = db.query(
                QStringLiteral(
                    "SELECT annotationsJSON, editedAt, contentRevision, ocrText, aiSummary, "
                    "aiSummaryRevision, "
                    "generatedName, generatedNameRevision, sharedOut, ckSystemFields, thumbnailSynced "
                    "FROM screenshot WHERE id = ?"),
                id);
            RowColumns c;
            if (row.step()) {
                // The indexes follow the order of the SELECT list, 0 for annotationsJSON up to 10
                // for thumbnailSynced. A column added in the middle shifts all those after it.
                c.annotationsJSON = row.column<std::optional<QString>>(0);
                c.editedAt = row.column<std::optional<QString>>(1);
                c.contentRevision = row.column<int64_t>(2);
                c.ocrText = row.column<std::optional<QString>>(3);
                c.aiSummary = row.column<std::optional<QString>>(4);
                c.aiSummaryRevision = row.column<int64_t>(5);
                c.generatedName = row.column<std::optional<QString>>(6);
                c.generatedNameRevision = row.column<int64_t>(7);
                c.sharedOut = row.column<bool>(8);
                c.systemFields = row.column<std::optional<QByteArray>>(9);
                c.thumbnailSynced = row.column<bool>(10);
            }
            return c;
        });
        return test::wait(reading);
    }
    RowColumns columns() const { return columns(name()); }

    ManualClock clock;
    // Built from the clock, so it has to be declared after it.
    std::shared_ptr<AppDatabase> database = AppDatabase::inMemory(clock);
    Screenshot row;
    QString localText;
};

// ---- Annotations and edit time ----------------------------------------------------------------

TEST_F(RowMerge, TheSameEditChangesNeitherContentNorRecognition)
{
    const ConflictMergeEntry::Outcome outcome = merge(sameEdit());
    EXPECT_FALSE(outcome.annotationsChanged);
    const RowColumns c = columns();
    // The inserted row starts at revision 0, so 0 here means that the merge did not count the
    // entry as an edit.
    EXPECT_EQ(c.contentRevision, 0);
    EXPECT_EQ(c.ocrText, QStringLiteral("recognised"));
    EXPECT_EQ(c.annotationsJSON, localText);
}

TEST_F(RowMerge, AnEditTwoMillisecondsLaterIsANewContentRevision)
{
    ConflictMergeEntry entry = sameEdit();
    // The strokes are the same as the row's; the edit time alone makes this a new edit. The
    // recognised text belonged to the old content and is dropped with it.
    entry.editedAt = row.editedAt->addMSecs(2);
    EXPECT_TRUE(merge(entry).annotationsChanged);
    const RowColumns c = columns();
    EXPECT_EQ(c.contentRevision, 1);
    EXPECT_FALSE(c.ocrText.has_value());
}

TEST_F(RowMerge, TheServersMissingAnnotationsAndEditTimeReplaceTheRows)
{
    // Only the name is set, so strokes and edit time are both absent. The row's pen stroke goes
    // with them: only redactions outlive a server edit that lacks them.
    ConflictMergeEntry entry;
    entry.name = name();
    EXPECT_TRUE(merge(entry).annotationsChanged);
    const RowColumns c = columns();
    EXPECT_FALSE(c.annotationsJSON.has_value());
    EXPECT_FALSE(c.editedAt.has_value());
    EXPECT_EQ(c.contentRevision, 1);
}

// ---- Redactions ---------------------------------------------------------------------------------

// The server's edit wins, yet never over a redaction of the row: the row takes the server's
// strokes with every redaction of its own they lack, and then has to go up again.
TEST_F(RowMerge, TheServersEditKeepsEveryRedactionOfTheRow)
{
    // Each call gives a redaction with its own id, and the ids are what the merged lists are
    // compared by. 0.1 and 0.6 place the two apart, at 0.1 to 0.3 and 0.6 to 0.8.
    const auto redaction = [](double x) {
        return Stroke(QUuid::createUuid(), { StrokePoint { x, 0.1, 1 }, StrokePoint { x + 0.2, 0.3, 1 } },
            CodableColor {}, 1, Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::solid);
    };
    const Stroke mine = redaction(0.1);
    const Stroke theirs = redaction(0.6);
    // The merged list has the server's strokes first and the row's missing redactions after them.
    // In the first case the server sends theirs and the row has mine, giving theirs, mine with one
    // kept. In the second mine is already among the server's strokes, so nothing is added.
    const struct {
        const char *what;
        std::optional<std::vector<Stroke>> server;
        std::vector<QUuid> merged;
        int kept;
    } cases[] = {
        { "the server redacted elsewhere", std::vector { theirs }, { theirs.id(), mine.id() }, 1 },
        { "the server holds the row's redaction", std::vector { theirs, mine }, { theirs.id(), mine.id() },
            0 },
        { "the server removed every stroke", std::nullopt, { mine.id() }, 1 },
        { "the server removed only the row's redaction", std::vector<Stroke> {}, { mine.id() }, 1 },
    };
    const QString own = QString::fromUtf8(encodeStrokesJSON({ mine }).value());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each merge overwrites strokes and edit time, so both are put back before the next case.
        // The content revision is not reset and keeps growing, which is why it is compared with
        // revisionBefore and not with a fixed number.
        test::wait(database->dbWriter().write([this, own](SqlConnection &db) {
            db.execute(QStringLiteral("UPDATE screenshot SET annotationsJSON = ?, editedAt = ? WHERE id = ?"),
                own, databaseDateText(*row.editedAt), name());
        }));
        const int64_t revisionBefore = columns().contentRevision;
        ConflictMergeEntry entry = sameEdit();
        entry.editedAt = row.editedAt->addSecs(5);
        // Two forms of "no strokes" are covered: no annotation text at all, and the text of an
        // empty list. The row's redaction has to survive both.
        entry.annotationsJSON = c.server
            ? std::optional(QString::fromUtf8(encodeStrokesJSON(*c.server).value()))
            : std::nullopt;
        // Default rules: keeping redactions does not depend on the flag that laneRules sets.
        const ConflictMergeEntry::Outcome outcome = merge(entry, true, ConflictMergeEntry::Rules {});
        EXPECT_EQ(outcome.redactionsKept, c.kept);
        // A kept redaction means the row now differs from the server's record, so it has to be
        // sent. With none kept the two agree and no upload is asked for.
        EXPECT_EQ(outcome.reupload, c.kept > 0);
        EXPECT_TRUE(outcome.annotationsChanged);
        const RowColumns after = columns();
        std::vector<QUuid> ids;
        for (const Stroke &stroke :
            decodeStrokesJSON(after.annotationsJSON.value_or(QString()).toUtf8()).value().strokes)
            ids.push_back(stroke.id());
        EXPECT_EQ(ids, c.merged);
        EXPECT_EQ(after.contentRevision, revisionBefore + 1);
        // With nothing to add, the server's text is stored as it came.
        if (c.kept == 0)
            EXPECT_EQ(after.annotationsJSON, entry.annotationsJSON);
    }
}

// ---- Summary and generated name -------------------------------------------------------------

struct TextCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the suite.
    const char *label;
    // The server's summary and its revision: "current" (the merged content's key), "other", none.
    std::optional<const char *> serverSummary;
    // Read only when there is a server summary; cases without one leave it empty.
    const char *serverSummaryKey;
    // The row's summary revision: "current" or "other".
    const char *localSummaryKey;
    bool laneRules;
    // Expected summary on the row: "server", "local" or none (cleared, revision 0).
    std::optional<const char *> summary;
};

// Combines the row fixture with the parameter, so SetUp runs for each case and starts it with a
// new database and row.
class SummaryMerge : public RowMerge, public ::testing::WithParamInterface<TextCase> { };

TEST_P(SummaryMerge, TheSummaryKeptIsTheOneMadeForTheMergedContent)
{
    const TextCase c = GetParam();
    // Any word but "current" gives 42, a revision that does not belong to the row's content.
    const auto key = [this](const char *which) {
        return QLatin1String(which) == QLatin1String("current") ? currentKey() : 42;
    };
    // The merge works on the row fetched from the database, so a stale revision has to be written
    // there; changing the member row would have no effect.
    test::wait(database->dbWriter().write([this, k = key(c.localSummaryKey)](SqlConnection &db) {
        db.execute(QStringLiteral("UPDATE screenshot SET aiSummaryRevision = ? WHERE id = ?"), k, name());
    }));
    // Carries the row's own edit, so the merged content is the row's content and currentKey is the
    // key a fitting summary must have.
    ConflictMergeEntry entry = sameEdit();
    if (c.serverSummary) {
        entry.aiSummary = QString::fromLatin1(*c.serverSummary);
        entry.aiSummaryRevision = key(c.serverSummaryKey);
    }
    merge(entry, true, c.laneRules ? laneRules() : ConflictMergeEntry::Rules {});

    const RowColumns after = columns();
    // Clearing takes the text and its revision together: a revision left behind would describe a
    // summary that is gone.
    if (!c.summary) {
        EXPECT_FALSE(after.aiSummary.has_value());
        EXPECT_EQ(after.aiSummaryRevision, 0);
    } else if (QLatin1String(*c.summary) == QLatin1String("server")) {
        EXPECT_EQ(after.aiSummary, entry.aiSummary);
        EXPECT_EQ(after.aiSummaryRevision, entry.aiSummaryRevision);
    } else {
        EXPECT_EQ(after.aiSummary, QStringLiteral("local summary"));
        EXPECT_EQ(after.aiSummaryRevision, key(c.localSummaryKey));
    }
}

// The server's summary wins if its key fits the merged content, otherwise the row's stays if its
// key fits. If neither does, the rules decide: in bothForOtherContentClears both keys are 42, so
// the summary goes. The last two cases share the same data and differ only in the flag, which
// clears the summary in one and leaves the stale one in the other.
INSTANTIATE_TEST_SUITE_P(Summaries, SummaryMerge,
    ::testing::Values(
        TextCase { "serverValidTakesOver", "server summary", "current", "current", true, "server" },
        TextCase { "serverValidAndEqualLeavesIt", "local summary", "current", "current", true, "local" },
        // A local summary made for the merged content stays when the server's does not fit.
        TextCase { "serverForOtherContentKeepsCurrentLocal", "stale", "other", "current", true, "local" },
        TextCase { "serverWithoutSummaryKeepsCurrentLocal", std::nullopt, "", "current", true, "local" },
        TextCase { "bothForOtherContentClears", "stale", "other", "other", true, std::nullopt },
        TextCase { "serverWithoutSummaryClearsStaleLocal", std::nullopt, "", "other", true, std::nullopt },
        TextCase { "theEngineNeverClears", std::nullopt, "", "other", false, "local" }),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(RowMerge, AGeneratedNameIsTakenOnlyWhenMadeForTheImageAndNeverCleared)
{
    // The key to match is that of the image, not of the annotated content. The server's name is
    // taken with imageKey; with 7 it is ignored, which leaves a local name in place and a missing
    // one missing.
    const struct {
        std::optional<QString> localName;
        int64_t serverKey;
        std::optional<QString> expected;
    } cases[] = {
        { std::nullopt, imageKey(), QStringLiteral("server name") },
        { QStringLiteral("local name"), 7, QStringLiteral("local name") },
        { std::nullopt, 7, std::nullopt },
    };
    for (const auto &c : cases) {
        // Puts the row into the case's starting state, as the merge before may have stored a name.
        // Without a local name the column becomes NULL and its revision 0.
        test::wait(database->dbWriter().write([this, c](SqlConnection &db) {
            db.execute(QStringLiteral(
                           "UPDATE screenshot SET generatedName = ?, generatedNameRevision = ? WHERE id = ?"),
                c.localName ? SqlValue(*c.localName) : SqlValue(), c.localName ? imageKey() : int64_t(0),
                name());
        }));
        ConflictMergeEntry entry = sameEdit();
        entry.generatedName = QStringLiteral("server name");
        entry.generatedNameRevision = c.serverKey;
        merge(entry);
        EXPECT_EQ(columns().generatedName, c.expected) << c.serverKey;
    }
}

// ---- Index payload, share, missing row ----------------------------------------------------------

TEST_F(RowMerge, AnIncomingPayloadIsStoredOnlyForTheMergedContent)
{
    // The entry keeps the row's edit, so the payload's key, its first field, must equal
    // currentKey. The mismatch runs first, while no payload has been stored yet.
    for (const bool matching : { false, true }) {
        ConflictMergeEntry entry = sameEdit();
        entry.incomingIndex
            = ConflictMergeEntry::IncomingIndex { matching ? currentKey() : 5, 1000, 1, 0, QByteArray("p") };
        const ConflictMergeEntry::Outcome outcome = merge(entry);
        EXPECT_EQ(outcome.stashed, matching);
        // A payload for other content is passed over, which is not an error.
        EXPECT_FALSE(outcome.stashError.has_value());
    }
}

TEST_F(RowMerge, ASharedRecordMarksTheRowSharedOut)
{
    ConflictMergeEntry entry = sameEdit();
    entry.recordIsShared = true;
    merge(entry);
    EXPECT_TRUE(columns().sharedOut);
    // Merging the same entry again leaves the mark in place.
    merge(entry);
    EXPECT_TRUE(columns().sharedOut);
}

TEST_F(RowMerge, AnEntryWithoutItsRowWritesNoTextsAndNoPayload)
{
    ConflictMergeEntry entry = sameEdit();
    // A well-formed id that no row has. merge looks up the fixture's row by its own name, so the
    // call below also needs withRow false to hand over a null row.
    entry.name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    entry.aiSummary = QStringLiteral("server summary");
    entry.generatedName = QStringLiteral("server name");
    entry.incomingIndex = ConflictMergeEntry::IncomingIndex { 1, 1000, 1, 0, QByteArray("p") };
    const ConflictMergeEntry::Outcome outcome = merge(entry, false);
    // The annotations still count as changed although there is no row to compare with; only the
    // texts and the payload depend on one.
    EXPECT_TRUE(outcome.annotationsChanged);
    EXPECT_FALSE(outcome.stashed);
    EXPECT_EQ(columns().aiSummary, QStringLiteral("local summary")) << "another row is untouched";
    // A name that is not a UUID cannot belong to a row, so not even a change of annotations is
    // reported.
    entry.name = QStringLiteral("not-a-uuid");
    EXPECT_FALSE(merge(entry, false).annotationsChanged);
}

TEST_F(RowMerge, TheEngineStoresTheServersSystemFieldsWithTheMerge)
{
    // Default rules plus the archive. The edit is the row's own, so the system fields are stored
    // even when the content does not change.
    ConflictMergeEntry::Rules rules;
    rules.systemFields = QByteArray("archive");
    merge(sameEdit(), true, rules);
    EXPECT_EQ(columns().systemFields, QByteArray("archive"));
}

// ---- The row writes of accepted saves ------------------------------------------------------------

TEST_F(RowMerge, SystemFieldsGoOntoTheRowsThatStillExistAndTheLastArchiveWins)
{
    // A second row with its own image hash, to show that each archive reaches the row it is named
    // for.
    Screenshot other(QUuid::createUuid());
    other.createdAt = clock.now();
    other.sha256 = QByteArray(32, 'b');
    insert(other);
    const QString otherName = other.id().toString(QUuid::WithoutBraces).toUpper();
    // A valid id that was never inserted, standing for a row deleted while its save was on the
    // way.
    const QString gone = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const auto write = [this](std::vector<std::pair<QString, QByteArray>> archives) {
        test::wait(database->dbWriter().write(
            [archives](SqlConnection &db) { SyncBatchQueries::writeSystemFields(db, archives); }));
    };
    // The missing row sits between two existing ones, so other gets its archive only if the batch
    // carries on past it.
    write({ { name(), QByteArray("first") }, { gone, QByteArray("lost") },
        { otherName, QByteArray("other") } });
    // A later archive replaces the earlier one, and a row not named in this batch keeps what it
    // has.
    write({ { name(), QByteArray("second") } });
    EXPECT_EQ(columns().systemFields, QByteArray("second"));
    EXPECT_EQ(columns(otherName).systemFields, QByteArray("other"));

    // An id without a row and an empty list are both accepted and change nothing. Only the last
    // call marks a row, and the unmarked other row shows that the empty list does not mean all
    // rows.
    test::wait(database->dbWriter().write([gone, this](SqlConnection &db) {
        SyncBatchQueries::writeThumbnailsSynced(db, { gone });
        SyncBatchQueries::writeThumbnailsSynced(db, {});
        SyncBatchQueries::writeThumbnailsSynced(db, { name() });
    }));
    EXPECT_TRUE(columns().thumbnailSynced);
    EXPECT_FALSE(columns(otherName).thumbnailSynced);
}

} // namespace
