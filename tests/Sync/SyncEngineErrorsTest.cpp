// Noting a sync error on the engine: errors of any domain (cloud, transport, cancellation,
// a thrown database error) give the last error text, its category and, when reported and not
// transient noise, a failure detail; transient ones only count as noise.

#include "tests/Sync/SyncEngineHarness.h"

#include "Core/CancellationToken.h"
#include "Persistence/Sql/SqlError.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace test {
// Runs errors of different domains through the engine's noteSyncError and compares what they leave
// behind: the returned text, the stored last error and category, the failure detail and the noise
// count. The tag selects this file's own specialization of SyncEngineTestProbe, whose one function
// makes the call and copies those members inside a single task on the engine's executor. The table
// test gives each note a new harness, so counts start from zero and nothing carries over. The
// second test puts two notes on one engine on purpose, to see what the later one leaves of the
// earlier.
struct ErrorsTag;
}

template<>
struct SyncEngineTestProbe<test::ErrorsTag> {
    struct Noted {
        QString text;
        std::optional<QString> lastError;
        std::optional<SyncErrorCategory> category;
        std::optional<SyncFailureDetail> detail;
        int noise = 0;
    };
    // The call and the reads share one task with no suspension point between them, so the snapshot
    // shows what this note left. The error and context are copied into the lambda, while the
    // engine is held by reference, which the wait at the end allows.
    static Noted note(SyncEngine &e, const SyncError &error, const QString &context, bool report)
    {
        auto task = e.executor().run([&e, error, context, report] {
            Noted noted;
            noted.text = e.noteSyncError(error, context, report);
            noted.lastError = e.m_lastError;
            noted.category = e.m_lastErrorCategory;
            noted.detail = e.m_lastSyncFailureDetail;
            noted.noise = e.m_retryableNoiseCount;
            return noted;
        });
        return test::wait(task);
    }
};

namespace {

using Probe = SyncEngineTestProbe<test::ErrorsTag>;
using Kind = SyncErrorCategory::Kind;
using test::SyncEngineHarness;

// The error is really thrown because std::current_exception() gives a non-null pointer only while
// an exception is being handled, so the conversion has to happen inside the catch block.
SyncError thrownDatabaseError()
{
    try {
        throw SqlError(11, QStringLiteral("database disk image is malformed"));
    } catch (...) {
        return SyncError::fromException(std::current_exception());
    }
}

TEST(SyncEngineErrors, ErrorsOfAnyDomain)
{
    CloudError quota = CloudError::make(CloudErrorCode::quotaExceeded, QStringLiteral("storage full"));
    quota.retryAfterSeconds = 120;
    const struct {
        const char *name;
        SyncError error;
        // The whole expected text, with the context in brackets first. A cloud error made without
        // a message repeats the name of its code, as in "zoneBusy[23] · zoneBusy".
        QString text;
        Kind kind;
        bool noise; // counted, not reported
        // Left empty in the noise rows, where no detail exists to compare it with.
        QString typeName; // of the reported detail
        QString domain;
        // Set for errors that carry a cloud error code; transport errors, the database error and
        // the empty error expect nullopt.
        std::optional<int64_t> ckCode;
    } cases[] = {
        { "cloud", SyncError::fromCloud(quota),
            "[zone-save] CKError.quotaExceeded[25] · storage full · retryAfter=120s", Kind::quotaExceeded,
            false, "CKError", "CKErrorDomain", 25 },
        { "schema", SyncError::fromCloud(CloudError::make(CloudErrorCode::invalidArguments)),
            "[zone-save] CKError.invalidArguments[12] · invalidArguments · schema mismatch — check CloudKit "
            "Console",
            Kind::schemaError, false, "CKError", "CKErrorDomain", 12 },
        { "transient cloud", SyncError::fromCloud(CloudError::make(CloudErrorCode::zoneBusy)),
            "[zone-save] CKError.zoneBusy[23] · zoneBusy", Kind::other, true, {}, {}, {} },
        { "transport, transient", SyncError::fromCloud(CloudError::transport(urlErrorDomain(), -1009)),
            "[zone-save] NSURLErrorDomain -1009", Kind::other, true, {}, {}, {} },
        { "transport, timed out", SyncError::fromCloud(CloudError::transport(urlErrorDomain(), -1001)),
            "[zone-save] NSURLErrorDomain -1001", Kind::other, false, "CloudError", "NSURLErrorDomain",
            std::nullopt },
        { "cancellation", SyncError::cancellation(), "[zone-save] cancelled", Kind::other, true, {}, {}, {} },
        { "thrown cancellation", SyncError::fromException(std::make_exception_ptr(CancellationError())),
            "[zone-save] cancelled", Kind::other, true, {}, {}, {} },
        { "database", thrownDatabaseError(), "[zone-save] SQLite error 11: database disk image is malformed",
            Kind::other, false, "tessaly::SqlError", "tessaly::SqlError", std::nullopt },
        { "wrapped in a SyncException",
            SyncError::fromException(std::make_exception_ptr(
                SyncException(SyncError::fromCloud(CloudError::make(CloudErrorCode::notAuthenticated))))),
            "[zone-save] CKError.notAuthenticated[9] · notAuthenticated", Kind::notAuthenticated, false,
            "CKError", "CKErrorDomain", 9 },
        { "nothing at all", SyncError {}, "[zone-save] unknown error", Kind::other, false, "unknown",
            "unknown", std::nullopt },
    };
    for (const auto &c : cases) {
        SyncEngineHarness harness;
        const QString context = QStringLiteral("zone-save");

        const Probe::Noted reported = Probe::note(*harness.engine, c.error, context, true);
        EXPECT_EQ(reported.text, c.text) << c.name;
        EXPECT_EQ(reported.lastError, c.text) << c.name;
        ASSERT_TRUE(reported.category) << c.name;
        EXPECT_EQ(reported.category->kind, c.kind) << c.name;
        EXPECT_EQ(reported.noise, c.noise ? 1 : 0) << c.name;
        // Noise and detail exclude each other: a reported error either raises the count to 1 or
        // leaves a detail, so one flag in the table decides both checks.
        EXPECT_EQ(reported.detail.has_value(), !c.noise) << c.name;
        if (reported.detail) {
            EXPECT_EQ(reported.detail->stage, context) << c.name;
            EXPECT_EQ(reported.detail->db, QStringLiteral("private")) << c.name;
            EXPECT_EQ(reported.detail->category, *reported.category) << c.name;
            // Compared with a second call of the classifier and not with a column of the table, so
            // this shows that the detail carries the classifier's recovery, not which recovery
            // that is.
            EXPECT_EQ(reported.detail->recovery, SyncErrorCategory::classify(c.error).recovery) << c.name;
            EXPECT_EQ(reported.detail->errorTypeName, c.typeName) << c.name;
            EXPECT_EQ(reported.detail->errorDomain, c.domain) << c.name;
            EXPECT_EQ(reported.detail->ckErrorCode, c.ckCode) << c.name;
        }

        // Not reported: the text and category are kept, nothing is counted or detailed.
        SyncEngineHarness quiet;
        // A second harness is needed, since the first engine already holds the text, category and
        // perhaps a detail from the reported note.
        const Probe::Noted kept = Probe::note(*quiet.engine, c.error, context, false);
        EXPECT_EQ(kept.lastError, c.text) << c.name;
        EXPECT_EQ(kept.category, reported.category) << c.name;
        EXPECT_EQ(kept.noise, 0) << c.name;
        EXPECT_FALSE(kept.detail) << c.name;
    }
}

TEST(SyncEngineErrors, NoiseLeavesTheLastFailureAsItWas)
{
    SyncEngineHarness harness;
    const SyncError quota = SyncError::fromCloud(CloudError::make(CloudErrorCode::quotaExceeded));
    const Probe::Noted first = Probe::note(*harness.engine, quota, QStringLiteral("failedSave"), true);
    // Without this, the comparison of the two details below would also hold for two empty
    // optionals.
    ASSERT_TRUE(first.detail);

    // A transient error after a lasting one: the text and category move on to it, from
    // quotaExceeded to other, while the detail of the quota error stays in place.
    const Probe::Noted noise = Probe::note(*harness.engine,
        SyncError::fromCloud(CloudError::transport(cocoaErrorDomain(), 4097)), QStringLiteral("send"), true);
    EXPECT_EQ(noise.detail, first.detail);
    EXPECT_EQ(noise.noise, 1);
    EXPECT_EQ(noise.category->kind, Kind::other) << "the category follows every note";
    EXPECT_EQ(noise.lastError, QStringLiteral("[send] NSCocoaErrorDomain 4097"));
}

} // namespace
} // namespace tessaly
