// The indexer's naming: the guarded write of a generated name when the row changed while the
// name was being made, and what naming reports to telemetry.

#include "StoreTrashFakes.h"
#include "VisionIndexerTestSupport.h"

#include "Core/Uuid.h"
#include "Persistence/ContentKeys.h"
#include "Telemetry/SmartTextGenerationMilestones.h"
#include "tests/support/RecordedLogLines.h"

#include <QLoggingCategory>

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

std::optional<QString> generatedName(IndexerFixture &f, const Screenshot &shot)
{
    const auto row = wait(f.db().screenshot(shot.id(), std::nullopt));
    return row ? row->generatedName : std::nullopt;
}

// While the model makes the name, the row moves to a new content revision, with or without a
// change of what the name describes. Only a change of the revision alone keeps the name.
TEST(VisionIndexerNaming, ANameMadeWhileTheRowChangedIsKeptOnlyWhenNothingButTheRevisionMoved)
{
    struct Case {
        const char *name;
        QString assignments; // SET clause beside the revision bump
        std::optional<QVariant> value;
        bool kept;
    };
    const QString pen = QStringLiteral("[%1]").arg(strokeJson("pen"));
    const QString redaction = QStringLiteral("[%1]").arg(strokeJson("redact"));
    const Case cases[] = {
        { "revision only", QString(), std::nullopt, true },
        { "annotation added", QStringLiteral(", annotationsJSON = ?"), QVariant(pen), false },
        { "redaction added", QStringLiteral(", annotationsJSON = ?"), QVariant(redaction), false },
        { "pixels replaced", QStringLiteral(", sha256 = ?"), QVariant(QByteArray(32, 'x')), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AnalyticsCapture capture;
        IndexerFixture f;
        const Screenshot shot = f.addShot(1);
        f.script(1, QStringLiteral("Boarding pass gate 12"));
        const QString id = uuidText(shot.id());
        f.naming.beforeAnswer = [&f, &c, id]() -> QCoro::Task<> {
            const QString sql
                = QStringLiteral("UPDATE screenshot SET contentRevision = contentRevision + 1%1 WHERE id = ?")
                      .arg(c.assignments);
            return f.db().dbWriter().write([sql, value = c.value, id](SqlConnection &db) {
                if (!value)
                    db.execute(sql, id);
                else if (value->typeId() == QMetaType::QByteArray)
                    db.execute(sql, value->toByteArray(), id);
                else
                    db.execute(sql, value->toString(), id);
            });
        };
        f.indexer->start();
        f.indexer->enqueueForSync(shot);
        ASSERT_TRUE(processEventsUntil(
            [&] { return f.naming.requests.size() == 1 && f.indexer->runningCount() == 0; }));

        const std::optional<QString> name = generatedName(f, shot);
        const QStringList calls = capture.errorCalls();
        if (c.kept) {
            ASSERT_TRUE(name);
            EXPECT_TRUE(name->startsWith(QStringLiteral("named_screenshot_")));
            const auto row = wait(f.db().screenshot(shot.id(), std::nullopt));
            EXPECT_EQ(row->generatedNameRevision, contentKey(row->id(), row->sha256));
            EXPECT_FALSE(calls.contains(QStringLiteral("message:warning:generated_name_write_dropped")));
        } else {
            EXPECT_EQ(name, std::nullopt);
            EXPECT_EQ(calls.count(QStringLiteral("message:warning:generated_name_write_dropped")), 1);
        }
    }
}

// A name describes the pixels: it carries the short content key of id and digest, which every
// device computes alike, not the index key that also covers edits.
TEST(VisionIndexerNaming, AStoredNameCarriesTheShortContentKey)
{
    IndexerFixture f;
    const Screenshot shot = f.addShot(1);
    f.script(1, QStringLiteral("Boarding pass gate 12"));
    f.indexer->start();
    f.indexer->enqueueForSync(shot);
    ASSERT_TRUE(processEventsUntil([&] {
        return f.naming.requests.size() == 1 && f.indexer->runningCount() == 0 && generatedName(f, shot);
    }));
    const auto row = wait(f.db().screenshot(shot.id(), std::nullopt));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->generatedNameRevision, contentKey(shot.id(), shot.sha256));
    EXPECT_NE(row->generatedNameRevision, indexContentKey(*row));
}

TEST(VisionIndexerNaming, EachNamingOutcomeIsReportedOnceAsAMilestone)
{
    AnalyticsCapture capture;
    SmartTextGenerationMilestones::resetForTesting();
    IndexerFixture f;
    const Screenshot first = f.addShot(1);
    const Screenshot second = f.addShot(2);
    const Screenshot third = f.addShot(3);
    for (int n = 1; n <= 3; ++n)
        f.script(n, QStringLiteral("Invoice %1").arg(n));
    f.naming.outcomes = { FilenameGenerationOutcome::retryable(), FilenameGenerationOutcome::permanent() };
    f.indexer->start();

    // Busy, then (after the 5 s back-off) a refusal.
    f.indexer->enqueueForSync(first);
    ASSERT_TRUE(
        processEventsUntil([&] { return f.naming.requests.size() == 1 && f.clock.pendingCount() == 1; }));
    f.clock.advance(VisionIndexer::namingRetrySpacing);
    ASSERT_TRUE(
        processEventsUntil([&] { return f.naming.requests.size() == 2 && f.indexer->runningCount() == 0; }));
    // Two names: the success is reported once.
    f.indexer->enqueueForSync(second);
    f.indexer->enqueueForSync(third);
    ASSERT_TRUE(processEventsUntil([&] { return generatedName(f, second) && generatedName(f, third); }));

    QStringList outcomes;
    for (const auto &properties : capture.events(QStringLiteral("smart_text_generated"))) {
        EXPECT_EQ(properties.value(QStringLiteral("kind")), QStringLiteral("name"));
        EXPECT_TRUE(properties.contains(QStringLiteral("duration_bucket")));
        outcomes << properties.value(QStringLiteral("outcome"));
    }
    EXPECT_EQ(outcomes,
        (QStringList { QStringLiteral("throttled"), QStringLiteral("failed"), QStringLiteral("success") }));
}

// A name-only retry finds the row already named, with an empty name too (a peer's "no name"),
// and ends there: no back-off, no second question to the model.
TEST(VisionIndexerNaming, ARetryEndsAtAnyStoredNameEvenAnEmptyOne)
{
    QLoggingCategory::setFilterRules(QStringLiteral("halvrn7.tessaly.index.debug=true"));
    RecordedLogLines log;
    IndexerFixture f;
    const Screenshot shot = f.addShot(1);
    f.script(1, QStringLiteral("Boarding pass gate 12"));
    const QString id = uuidText(shot.id());
    f.naming.outcomes = { FilenameGenerationOutcome::retryable() };
    f.naming.beforeAnswer = [&f, id]() -> QCoro::Task<> {
        return f.db().dbWriter().write([id](SqlConnection &db) {
            db.execute(QStringLiteral("UPDATE screenshot SET generatedName = '' WHERE id = ?"), id);
        });
    };
    const qsizetype from = log.mark();
    f.indexer->start();
    f.indexer->enqueueForSync(shot);
    EXPECT_TRUE(log.waitForSince(from, QStringLiteral("processNameOnly %1: already named").arg(id.left(8))));
    ASSERT_TRUE(processEventsUntil([&] { return f.indexer->runningCount() == 0; }));
    EXPECT_EQ(f.clock.pendingCount(), 0);
    EXPECT_EQ(f.naming.requests.size(), 1u);
    EXPECT_EQ(generatedName(f, shot), QString());
    QLoggingCategory::setFilterRules(QString());
}

} // namespace
} // namespace tessaly::test
