/*
 * Checks the rules that decide whether telemetry is sent and in what form: a rate limit per name,
 * cooldowns that grow and outlive a restart, redaction of text and properties, coarse buckets for
 * numbers, and the memory figure with its throttle. They are tested directly, without a hub or
 * providers. Time is passed in or read from a variable, so no test has to wait. The cooldown tests
 * keep their state in a settings file, which their fixture points at a temporary directory.
 */
#include "Telemetry/AnalyticsBucket.h"
#include "Telemetry/CoalescingWindow.h"
#include "Telemetry/EventRateLimiter.h"
#include "Telemetry/EventRedactor.h"
#include "Telemetry/MemoryFootprint.h"
#include "Telemetry/TelemetryDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace tessaly {
namespace {

const QDateTime kStart(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);

class EventRateLimiterTest : public ::testing::Test {
protected:
    // The limiter reads this member through its callback, so assigning to it moves the limiter's
    // clock. It is declared first so that it is initialised before the limiter that refers to it.
    QDateTime now = kStart;
    EventRateLimiter limiter { [this] { return now; } };
};

TEST_F(EventRateLimiterTest, SixtyPerWindowThenDropsAreCountedAndReported)
{
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(limiter.admit(QStringLiteral("a")).has_value()) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(limiter.admit(QStringLiteral("a")).has_value());
    EXPECT_EQ(limiter.droppedSinceLast(QStringLiteral("a")), 3);

    // Another name is unaffected by the full window.
    EXPECT_EQ(limiter.admit(QStringLiteral("b")), (QMap<QString, QString>()));

    // Exactly 300 s later the first admissions still count; 1 ms after that they age out.
    now = kStart.addSecs(300);
    // This refusal is counted as well, which raises the three drops above to the 4 reported below.
    EXPECT_FALSE(limiter.admit(QStringLiteral("a")).has_value());
    now = kStart.addMSecs(300'001);
    const auto admitted = limiter.admit(QStringLiteral("a"));
    ASSERT_TRUE(admitted.has_value());
    EXPECT_EQ(admitted->value(QStringLiteral("dropped_since_last")), QStringLiteral("4"));
    EXPECT_EQ(limiter.admit(QStringLiteral("a")), (QMap<QString, QString>())) << "reported once, then reset";
}

TEST_F(EventRateLimiterTest, DatesInTheFutureStayCounted)
{
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(limiter.admit(QStringLiteral("a")).has_value());
    // The 60 admissions now lie 1000 s in the future. They still fill the window, so setting the
    // clock back does not open it.
    now = kStart.addSecs(-1000); // the clock steps back
    EXPECT_FALSE(limiter.admit(QStringLiteral("a")).has_value());
}

class CoalescingWindowTest : public ::testing::Test {
protected:
    void SetUp() override { TelemetryDefaults::setFileForTesting(m_dir.path() + QStringLiteral("/d.ini")); }
    // Undone while m_dir still exists, so that no later test is left pointing at a deleted
    // directory.
    void TearDown() override { TelemetryDefaults::setFileForTesting(QString()); }
    // Each call builds a new window that loads whatever is stored under the same key, which is how
    // the tests imitate a restart. The time passed in decides which stored entries are already too
    // old.
    CoalescingWindow<QString> window(const QDateTime &now)
    {
        return CoalescingWindow<QString>(QStringLiteral("telemetry.syncStageCooldown"), std::nullopt, now);
    }
    QTemporaryDir m_dir;
};

TEST_F(CoalescingWindowTest, CooldownDoublesFrom60To3600)
{
    auto w = window(kStart);
    EXPECT_EQ(w.remainingCooldown(QStringLiteral("k"), kStart), 0);
    EXPECT_FALSE(w.isCoolingDown(QStringLiteral("k"), kStart));
    // Each emission doubles the previous cooldown: 60, 120 and so on up to 1920. The next step
    // would be 3840 and is capped at 3600, where it stays.
    const double expected[] = { 60, 120, 240, 480, 960, 1920, 3600, 3600 };
    QDateTime at = kStart;
    for (double cooldown : expected) {
        // From the second round on the key is still cooling down, since only 60 s pass between
        // emissions. recordEmission() does not refuse; it records and doubles, so a caller that
        // wants to hold back has to ask first.
        w.recordEmission(QStringLiteral("k"), at);
        EXPECT_EQ(w.lastEmissions().value(QStringLiteral("k")).cooldown, cooldown);
        at = at.addSecs(60);
    }
}

TEST_F(CoalescingWindowTest, RemainingCooldownCountsDown)
{
    auto w = window(kStart);
    w.recordEmission(QString(), kStart); // the empty text is a valid key
    EXPECT_EQ(w.remainingCooldown(QString(), kStart), 60);
    EXPECT_EQ(w.remainingCooldown(QString(), kStart.addSecs(59)), 1);
    EXPECT_EQ(w.remainingCooldown(QString(), kStart.addSecs(60)), 0);
    // The time since the emission is -10 s here, and 60 - (-10) gives 70. A clock set back makes
    // the wait longer than the cooldown itself.
    EXPECT_EQ(w.remainingCooldown(QString(), kStart.addSecs(-10)), 70) << "clock set back";
}

TEST_F(CoalescingWindowTest, CooldownsSurviveARestart)
{
    {
        // The inner scope destroys this window before the next one is built, so what the second
        // knows can only come from the stored settings.
        auto w = window(kStart);
        w.recordEmission(QStringLiteral("k"), kStart);
        w.recordEmission(QStringLiteral("k"), kStart.addSecs(100));
    }
    auto restarted = window(kStart.addSecs(110));
    // The second emission, at 100 s, set a cooldown of 120 s that runs until 220 s; at 110 s that
    // leaves 110.
    EXPECT_EQ(restarted.remainingCooldown(QStringLiteral("k"), kStart.addSecs(110)), 110);
    restarted.recordEmission(QStringLiteral("k"), kStart.addSecs(300));
    // Doubling continues from the stored 120 rather than starting over at 60.
    EXPECT_EQ(restarted.lastEmissions().value(QStringLiteral("k")).cooldown, 240);
}

TEST_F(CoalescingWindowTest, RecordsExpireAfterADay)
{
    auto w = window(kStart);
    w.recordEmission(QStringLiteral("k"), kStart);
    w.recordEmission(QStringLiteral("k"), kStart.addSecs(86400)); // exactly a day: kept, doubled
    EXPECT_EQ(w.lastEmissions().value(QStringLiteral("k")).cooldown, 120);
    // Age counts from the latest emission, at 86400 s, not from the first. With the old record
    // gone the key is treated as new, so its cooldown is 60 again and not 240.
    w.recordEmission(QStringLiteral("k"), kStart.addMSecs(2 * 86400'000 + 500)); // 86400.5 s: pruned
    EXPECT_EQ(w.lastEmissions().value(QStringLiteral("k")).cooldown, 60);

    // An entry older than a day is dropped at load.
    auto later = window(kStart.addSecs(4 * 86400));
    EXPECT_TRUE(later.lastEmissions().isEmpty());
}

TEST_F(CoalescingWindowTest, StoredArrayFormAndItsFailures)
{
    auto settings = TelemetryDefaults::open();
    const double at = 800'000'000; // seconds since 2001
    settings->setValue(QStringLiteral("telemetry.syncStageCooldown"),
        QByteArray(
            R"([{"key":"k","at":800000000,"cooldown":60},{"key":"k","at":800000000,"cooldown":480}])"));
    settings->sync();
    // This is exactly the moment in the stored entries, so they have no age and are not dropped as
    // expired.
    const QDateTime now = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(at));
    auto w = window(now);
    EXPECT_EQ(w.lastEmissions().value(QStringLiteral("k")).cooldown, 480) << "the later entry wins";

    // Unreadable content counts as no records. The next emission replaces it with a valid array
    // that holds just the new entry.
    settings->setValue(QStringLiteral("telemetry.syncStageCooldown"), QByteArray("not json"));
    settings->sync();
    auto broken = window(now);
    EXPECT_TRUE(broken.lastEmissions().isEmpty());
    broken.recordEmission(QStringLiteral("x"), now);
    const QByteArray stored
        = TelemetryDefaults::open()->value(QStringLiteral("telemetry.syncStageCooldown")).toByteArray();
    const auto parsed = parseJson(stored);
    ASSERT_TRUE(parsed.ok() && parsed->isArray() && parsed->size() == 1) << stored.constData();
    const JsonValue &entry = parsed->toArray()->front();
    EXPECT_EQ(entry.find(u"key")->toString(), QStringLiteral("x"));
    // The time goes back out in the same unit it was read in, whole seconds since 2001, which a
    // double holds exactly.
    EXPECT_EQ(entry.find(u"at")->toDouble(), at);
    EXPECT_EQ(entry.find(u"cooldown")->toDouble(), 60.0);
}

TEST(EventRedactorTest, TextCases)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        { "Saved /Users/alice/Desktop/shot.png", "Saved /Users/[redacted]/Desktop/shot.png" },
        { "/home/bob/x", "/home/[redacted]/x" },
        { "/private/var/folders/ab/cd/T/x.png done", "/var/[redacted] done" },
        { "/var/mobile/Containers/Data/file", "/var/[redacted]" },
        { "/users/alice", "/users/alice" },
        { "write to jane.doe+x@mail.example.org now", "write to [email-redacted] now" },
        { "user@localhost and a@b.c stay", "user@localhost and a@b.c stay" },
        { "/home/bob/mail me@x.io", "/home/[redacted]/mail [email-redacted]" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(EventRedactor::redact(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(EventRedactorTest, LengthIsCountedInCharactersAfterSubstitution)
{
    // The default limit is 200. Text of exactly that length is unchanged, while 201 characters
    // become the first 200 plus an ellipsis.
    const QString exact(200, QLatin1Char('a'));
    EXPECT_EQ(EventRedactor::redact(exact), exact);
    EXPECT_EQ(EventRedactor::redact(exact + QLatin1Char('b')), exact + QChar(0x2026));
    // An emoji is one character although it is two UTF-16 units.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Three emoji take six UTF-16 units. A limit of 2 keeps two whole emoji, whereas cutting by
    // units would keep only one.
    EXPECT_EQ(EventRedactor::redact(emoji.repeated(3), 2), emoji.repeated(2) + QChar(0x2026));
    // A long path shrinks below the limit and escapes truncation.
    const QString path = QStringLiteral("/home/") + QString(250, QLatin1Char('u'));
    // The path has 256 characters before substitution and 16 after it. Truncating first would have
    // left an ellipsis at the end.
    EXPECT_EQ(EventRedactor::redact(path), QStringLiteral("/home/[redacted]"));
}

TEST(EventRedactorTest, PropertyCases)
{
    const QString longValue(300, QLatin1Char('x'));
    QMap<QString, QString> in;
    for (const char *dropped :
        { "ocr_text", "Recognized-Text", "screenshot_count", "pixel_width", "content_tags" })
        in.insert(QString::fromLatin1(dropped), QStringLiteral("v"));
    // A key is not dropped merely for containing "annotations" or "count". The values are 300
    // long, so they show the ordinary limit at work: 200 characters plus the ellipsis make 201.
    for (const char *kept : { "has_annotations", "hasAnnotations", "has-annotations", "count" })
        in.insert(QString::fromLatin1(kept), longValue);
    // The two stack keys have a far higher limit, written with underscores or hyphens: 9000
    // characters are cut to 8000 plus the ellipsis, and 300 pass whole.
    in.insert(QStringLiteral("crash_stack_json"), QString(9000, QLatin1Char('s')));
    in.insert(QStringLiteral("hang-stack-json"), longValue);
    in.insert(QStringLiteral("path"), QStringLiteral("/home/eve/a"));

    const auto out = EventRedactor::redact(in);
    // QMap returns its keys sorted by character code, where '-' comes before 'A' and 'A' before
    // '_'; that explains the order of the three similar names.
    EXPECT_EQ(out.keys(),
        (QStringList { QStringLiteral("count"), QStringLiteral("crash_stack_json"),
            QStringLiteral("hang-stack-json"), QStringLiteral("has-annotations"),
            QStringLiteral("hasAnnotations"), QStringLiteral("has_annotations"), QStringLiteral("path") }));
    EXPECT_EQ(out.value(QStringLiteral("count")).size(), 201);
    EXPECT_EQ(out.value(QStringLiteral("has_annotations")).size(), 201);
    EXPECT_EQ(out.value(QStringLiteral("hang-stack-json")), longValue);
    EXPECT_EQ(out.value(QStringLiteral("crash_stack_json")).size(), 8001);
    EXPECT_EQ(out.value(QStringLiteral("path")), QStringLiteral("/home/[redacted]/a"));
}

TEST(AnalyticsBucketTest, Labels)
{
    // Most values sit on the edge of a bucket, where a wrong comparison would show: for
    // smallCount, 4 belongs to "2-4" and 5 to "5-9". Counts below zero are labelled like zero.
    const struct {
        QString (*bucket)(int64_t);
        int64_t value;
        const char *label;
    } counts[] = {
        { AnalyticsBucket::smallCount, -3, "0" },
        { AnalyticsBucket::smallCount, 1, "1" },
        { AnalyticsBucket::smallCount, 4, "2-4" },
        { AnalyticsBucket::smallCount, 5, "5-9" },
        { AnalyticsBucket::smallCount, 49, "10-49" },
        { AnalyticsBucket::smallCount, 199, "50-199" },
        { AnalyticsBucket::smallCount, 200, "200+" },
        { AnalyticsBucket::largeCount, 0, "0" },
        { AnalyticsBucket::largeCount, 9, "1-9" },
        { AnalyticsBucket::largeCount, 99, "50-99" },
        { AnalyticsBucket::largeCount, 500, "500-999" },
        { AnalyticsBucket::largeCount, 1000, "1k-4.9k" },
        { AnalyticsBucket::largeCount, 9999, "5k-9.9k" },
        { AnalyticsBucket::largeCount, 10000, "10k+" },
        { AnalyticsBucket::librarySize, 10, "1-10" },
        { AnalyticsBucket::librarySize, 200, "51-200" },
        { AnalyticsBucket::librarySize, 1000, "201-1000" },
        { AnalyticsBucket::librarySize, 1001, "1000+" },
        { AnalyticsBucket::libraryTotal, 30, "1-30" },
        { AnalyticsBucket::libraryTotal, 2000, "501-2000" },
        { AnalyticsBucket::libraryTotal, 2001, "2001+" },
        { AnalyticsBucket::elapsedMinutes, 4, "<5m" },
        { AnalyticsBucket::elapsedMinutes, 29, "5-30m" },
        { AnalyticsBucket::elapsedMinutes, 119, "30m-2h" },
        { AnalyticsBucket::elapsedMinutes, 1439, "2-24h" },
        { AnalyticsBucket::elapsedMinutes, 1440, "1d+" },
    };
    for (const auto &c : counts)
        EXPECT_EQ(c.bucket(c.value), QString::fromUtf8(c.label)) << c.value << " " << c.label;

    // NaN compares false with every limit, so it ends up in the longest bucket and not the
    // shortest. Elsewhere a lower limit belongs to its own bucket: 4.99 s is "<5s" and 5 s is
    // "5-30s". Negative durations fall into the lowest.
    const double nan = std::nan("");
    const struct {
        QString (*bucket)(double);
        double seconds;
        const char *label;
    } durations[] = {
        { AnalyticsBucket::syncDuration, 4.99, "<5s" },
        { AnalyticsBucket::syncDuration, 5, "5-30s" },
        { AnalyticsBucket::syncDuration, 119, "30-120s" },
        { AnalyticsBucket::syncDuration, 599, "2-10m" },
        { AnalyticsBucket::syncDuration, 600, ">10m" },
        { AnalyticsBucket::syncDuration, nan, ">10m" },
        { AnalyticsBucket::sessionDuration, 9, "<10s" },
        { AnalyticsBucket::sessionDuration, 60, "1-5m" },
        { AnalyticsBucket::sessionDuration, 300, "5-30m" },
        { AnalyticsBucket::sessionDuration, nan, ">30m" },
        { AnalyticsBucket::shortDuration, 0.999, "<1s" },
        { AnalyticsBucket::shortDuration, 1, "1-3s" },
        { AnalyticsBucket::shortDuration, 3, "3-10s" },
        { AnalyticsBucket::shortDuration, 10, "10-30s" },
        { AnalyticsBucket::shortDuration, 30, "30s+" },
        { AnalyticsBucket::shortDuration, nan, "30s+" },
        { AnalyticsBucket::resumeDuration, -4, "<1s" },
    };
    for (const auto &c : durations)
        EXPECT_EQ(c.bucket(c.seconds), QString::fromUtf8(c.label)) << c.seconds << " " << c.label;
}

TEST(MemoryFootprintTest, ReadsAnonymousResidentAndSwap)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/status");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only RssAnon and VmSwap count; the much larger VmRSS is there to be ignored. 358400 kB plus
    // 0 kB, times 1024, is 367001600 bytes, which is 350 when divided by 1024 twice.
    file.write("Name:\ttessaly\nVmRSS:\t  999999 kB\nRssAnon:\t  358400 kB\nVmSwap:\t    0 kB\n");
    // Closing flushes QFile's buffer, so the reader finds the complete text.
    file.close();
    EXPECT_EQ(MemoryFootprint::physicalFootprintBytes(path), uint64_t(367'001'600));
    EXPECT_EQ(MemoryFootprint::formattedMegabytes(path), QStringLiteral("350"));
    EXPECT_FALSE(
        MemoryFootprint::physicalFootprintBytes(dir.path() + QStringLiteral("/missing")).has_value());
    EXPECT_EQ(MemoryFootprint::formattedMegabytes(dir.path() + QStringLiteral("/missing")),
        QStringLiteral("unknown"));
    EXPECT_TRUE(MemoryFootprint::physicalFootprintBytes().has_value()) << "this process can read its own";
}

TEST(MemoryFootprintTest, ThrottleHasHysteresis)
{
    // At 320, between the limits 300 and 350, the previous state given by the third argument
    // decides, so the result does not flip back and forth around a single limit. An unknown
    // footprint keeps the previous state in the same way.
    EXPECT_FALSE(MemoryFootprint::shouldThrottle(320, std::nullopt, false, 350, 300, 0.8));
    EXPECT_TRUE(MemoryFootprint::shouldThrottle(320, std::nullopt, true, 350, 300, 0.8));
    EXPECT_TRUE(MemoryFootprint::shouldThrottle(std::nullopt, std::nullopt, true, 350, 300, 0.8));
    EXPECT_FALSE(MemoryFootprint::shouldThrottle(std::nullopt, std::nullopt, false, 350, 300, 0.8));
    // 100 is far below both limits, but 100 of 110 is about 0.91 and exceeds the fraction 0.8. A
    // budget of 0 takes no part in the decision.
    EXPECT_TRUE(MemoryFootprint::shouldThrottle(100, 110, false, 350, 300, 0.8)) << "over budget fraction";
    EXPECT_FALSE(MemoryFootprint::shouldThrottle(100, 0, false, 350, 300, 0.8)) << "no budget";
}

} // namespace
} // namespace tessaly
