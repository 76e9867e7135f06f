/*
 * Covers the answers a screenshot record works out from its fields: whether it hides content, can
 * be restored, may be edited, what name it shows and how it is cropped. Most tests run a table of
 * cases, set the inputs on a minimal record and compare the computed results. Names that contain a
 * date depend on the local time zone, which is process-wide state, so those tests hold a
 * TimeZoneGuard while they run. One test calls the title function from several threads at once.
 */
#include "ScreenshotFixtures.h"

#include "VisionTypes/Screenshot.h"
#include "tests/support/TimeZoneGuard.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

using namespace tessaly;
using namespace tessaly::test;

namespace {

using Tool = Stroke::Tool;

// Keeps an absent tool list apart from an empty one: nullopt leaves annotations unset, while an
// empty vector stores an empty list. The unreadable flag is set on its own, so contradictory
// combinations can be built too.
Screenshot withStrokes(std::optional<std::vector<Tool>> tools, bool unreadable = false)
{
    Screenshot s = minimalScreenshot();
    // A shared record can never be restored, so the restore tests need to begin from one that is
    // not.
    s.isShared = false;
    if (tools) {
        std::vector<Stroke> strokes;
        for (Tool tool : *tools)
            strokes.push_back(makeStroke(tool));
        s.annotations = std::move(strokes);
    }
    s.annotationsUnreadable = unreadable;
    return s;
}

} // namespace

TEST(ScreenshotDerived, RedactionAndAnnotationTests)
{
    struct Case {
        const char *name;
        std::optional<std::vector<Tool>> tools;
        bool unreadable;
        bool redactions;
        bool annotations;
    };
    // A list that could not be read may contain a redaction, so the unreadable flag makes both
    // answers true even beside an empty list. When the list is readable, an empty one counts the
    // same as an absent one, and objectRedact, crop, text and number are annotations but not
    // redactions.
    const std::vector<Case> cases {
        { "pen + objectRedact", std::vector<Tool> { Tool::pen, Tool::objectRedact }, false, false, true },
        { "pen + redact", std::vector<Tool> { Tool::pen, Tool::redact }, false, true, true },
        { "crop, text, number", std::vector<Tool> { Tool::crop, Tool::text, Tool::number }, false, false,
            true },
        { "unreadable, no list", std::nullopt, true, true, true },
        { "unreadable, empty list", std::vector<Tool> {}, true, true, true },
        { "empty list", std::vector<Tool> {}, false, false, false },
        { "absent list", std::nullopt, false, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Screenshot s = withStrokes(c.tools, c.unreadable);
        EXPECT_EQ(s.hasRedactions(), c.redactions);
        EXPECT_EQ(s.hasAnnotations(), c.annotations);
    }
}

TEST(ScreenshotDerived, StrokeOfUnknownToolCountsAsRedaction)
{
    Screenshot s = minimalScreenshot();
    s.annotations = std::vector<Stroke> { unknownToolStroke() };
    // The tool field reads pen for such a stroke, so code that compares the tool with redact alone
    // would miss it.
    ASSERT_EQ(s.annotations->front().tool, Tool::pen);
    EXPECT_TRUE(s.hasRedactions());
}

TEST(ScreenshotDerived, RestoreOriginal)
{
    struct Case {
        const char *name;
        bool isShared;
        bool unreadable;
        bool strokes;
        bool photosEdit;
        bool hasBackgroundEdit;
        bool hasBackup;
        bool expected;
    };
    // One reason is enough to allow restoring: a backup, a background edit, a Photos edit, a
    // stroke or unreadable annotations. Being shared overrules them, even when the five come
    // together as in the last row.
    const std::vector<Case> cases {
        { "nothing", false, false, false, false, false, false, false },
        { "backup only", false, false, false, false, false, true, true },
        { "photos edit only", false, false, false, true, false, false, true },
        { "background edit only", false, false, false, false, true, false, true },
        { "strokes only", false, false, true, false, false, false, true },
        { "unreadable only", false, true, false, false, false, false, true },
        { "shared + unreadable", true, true, false, false, false, false, false },
        { "shared + unreadable + bg", true, true, false, false, true, false, false },
        { "shared + unreadable + backup", true, true, false, false, false, true, false },
        { "shared + unreadable + both", true, true, false, false, true, true, false },
        { "shared + everything", true, true, true, true, true, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Screenshot s = withStrokes(
            c.strokes ? std::optional(std::vector<Tool> { Tool::pen }) : std::nullopt, c.unreadable);
        s.isShared = c.isShared;
        if (c.photosEdit)
            s.photosEditAppliedAt = utc(2025, 1, 1);
        EXPECT_EQ(s.canRestoreOriginal(c.hasBackgroundEdit, c.hasBackup), c.expected);
    }
}

TEST(ScreenshotDerived, EmptyAnnotationListDoesNotRestore)
{
    const Screenshot s = withStrokes(std::vector<Tool> {});
    // An empty list holds no edit to undo, so it gives the same answer as no list.
    EXPECT_FALSE(s.canRestoreOriginal(false, false));
}

TEST(ScreenshotDerived, SharingTests)
{
    struct Case {
        bool isShared;
        bool sharedCanEdit;
        bool sharedOut;
        bool readOnly;
        bool inShare;
        bool canEdit;
        bool owned;
    };
    // The rows follow four rules. Read-only means isShared without sharedCanEdit, and canEdit is
    // its opposite. In a share means isShared or sharedOut. Owned means not isShared. As the third
    // row shows, sharedCanEdit has no effect on a record that is not shared.
    const std::vector<Case> cases {
        { false, false, false, false, false, true, true },
        { false, false, true, false, true, true, true },
        { false, true, false, false, false, true, true },
        { true, false, false, true, true, false, false },
        { true, true, false, false, true, true, false },
        { true, true, true, false, true, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.isShared << c.sharedCanEdit << c.sharedOut);
        Screenshot s = minimalScreenshot();
        s.isShared = c.isShared;
        s.sharedCanEdit = c.sharedCanEdit;
        s.sharedOut = c.sharedOut;
        EXPECT_EQ(s.isReadOnlyShare(), c.readOnly);
        EXPECT_EQ(s.isInShare(), c.inShare);
        EXPECT_EQ(s.canEdit(), c.canEdit);
        EXPECT_EQ(s.isOwned(), c.owned);
    }
}

TEST(ScreenshotDerived, DisplayNames)
{
    // Pins the local zone, since the dated fallback below is in local time: 08:05 in UTC would be
    // a different hour elsewhere.
    const TimeZoneGuard tz("UTC0");
    const QString dated = QStringLiteral("tessaly_20250307_0805");
    struct Case {
        const char *name;
        std::optional<QString> generatedName;
        bool redacted;
        QString expected;
    };
    // The generated name loses a trailing slash, its last extension and any date words; if nothing
    // is left, the dated title is used. So "notes.txt/" becomes "notes", and "2024_03_15.png" ends
    // up empty and falls back. A dot at the start of the name or inside a folder part does not
    // begin an extension. A redacted record skips its generated name, which could give away what
    // was covered.
    const std::vector<Case> cases {
        { "plain", QStringLiteral("receipt.png"), false, QStringLiteral("receipt") },
        { "redacted", QStringLiteral("receipt.png"), true, dated },
        { "absent", std::nullopt, false, dated },
        { "empty", QString(), false, dated },
        { "last extension only", QStringLiteral("a.b.c"), false, QStringLiteral("a.b") },
        { "leading dot kept", QStringLiteral(".png"), false, QStringLiteral(".png") },
        { "trailing slash", QStringLiteral("notes.txt/"), false, QStringLiteral("notes") },
        { "dot in folder only", QStringLiteral("dir.v2/notes"), false, QStringLiteral("dir.v2/notes") },
        { "date words removed", QStringLiteral("invoice_2024_03_15.pdf"), false, QStringLiteral("invoice") },
        { "sanitiser leaves nothing", QStringLiteral("2024_03_15.png"), false, dated },
        { "no extension", QStringLiteral("meeting_notes"), false, QStringLiteral("meeting_notes") },
        { "only slashes", QStringLiteral("//"), false, dated },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Screenshot s
            = withStrokes(c.redacted ? std::optional(std::vector<Tool> { Tool::redact }) : std::nullopt);
        s.generatedName = c.generatedName;
        EXPECT_EQ(s.displayName(), c.expected);
    }
}

TEST(ScreenshotDerived, FallbackTitleUsesLocalWallClockWithoutSeconds)
{
    // 08:05:59 UTC is 09:05:59 one hour east of UTC.
    const QDateTime when = utc(2025, 3, 7, 8, 5, 59);
    {
        // In POSIX zone strings the sign is the reverse of the usual one: XXX-1 lies one hour east
        // of UTC.
        const TimeZoneGuard tz("XXX-1");
        EXPECT_EQ(Screenshot::fallbackTitle(when), QStringLiteral("tessaly_20250307_0905"));
    }
    {
        const TimeZoneGuard tz("UTC0");
        // The 59 seconds are cut off, not rounded, so the title says 0805 and not 0806.
        EXPECT_EQ(Screenshot::fallbackTitle(when), QStringLiteral("tessaly_20250307_0805"));
    }
    {
        // West of UTC the local day is the previous one.
        const TimeZoneGuard tz("XXX+10");
        // Ten hours back from 08:05 on 7 March is 22:05 on 6 March, so both the date and the time
        // must come from the local clock.
        EXPECT_EQ(Screenshot::fallbackTitle(when), QStringLiteral("tessaly_20250306_2205"));
    }
}

TEST(ScreenshotDerived, FallbackTitleIsSafeFromSeveralThreads)
{
    // Set before the threads start and released after they are joined, because changing the
    // process time zone while they format would alter their results.
    const TimeZoneGuard tz("XXX-1");
    const QDateTime base = utc(2025, 3, 7, 8, 5, 59);
    constexpr int threadCount = 4;
    constexpr int perThread = 500;
    // Each thread counts in its own slot, so no lock is needed; the slots are read after the
    // joins.
    std::vector<int> mismatches(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // Steps of one minute from 09:05 local reach 09:54 at most. Staying within the
                // hour is what lets the expected value be plain arithmetic, 905 + 49 = 954, padded
                // to four digits. A step count above 55 would produce times such as 0960.
                const QDateTime when = base.addSecs(60 * (i % 50));
                const QString expected
                    = QStringLiteral("tessaly_20250307_%1").arg(905 + i % 50, 4, 10, QLatin1Char('0'));
                if (Screenshot::fallbackTitle(when) != expected)
                    ++mismatches[t];
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ(mismatches[t], 0);
}

TEST(ScreenshotDerived, SalientAlignmentFollowsTheRegion)
{
    using A = SalientCrop::Alignment;
    Screenshot s = minimalScreenshot();
    // Without a salient region the caller's default comes back.
    EXPECT_EQ(s.salientAlignment(A::top()), A::top());
    s.salientRect = Rect { 0.7, 0.0, 0.2, 0.2 }; // centre (0.8, 0.1): lower right
    // The extra parentheses keep the comma between the braces from splitting the macro argument.
    EXPECT_EQ(s.salientAlignment(A::top()), (A { A::Horizontal::trailing, A::Vertical::bottom }));
}
