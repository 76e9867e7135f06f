/*
 * Checks how facts about a screenshot become the text material for a prompt. A context is filled
 * by hand or from a redaction-safe snapshot, and promptMaterial then writes one labelled entry for
 * each fact present, cutting lists and long text to fixed limits. Blank facts produce no entry,
 * and hasSummarizableContent tells whether there is more than date and size. Detected data is
 * turned into phrases beforehand by detectedDataEntries, which keeps secret values out of them.
 */
#include "Intelligence/ScreenshotContext.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"

#include "tests/support/TimeZoneGuard.h"

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// A fixed locale keeps the expected date text independent of the machine's settings.
const QLocale us(QLocale::English, QLocale::UnitedStates);

// Holds only what the two unconditional lines need, so any further line in a test comes from a
// field that the test set itself.
ScreenshotContext bare()
{
    ScreenshotContext context;
    context.pixelWidth = 1920;
    context.pixelHeight = 1080;
    context.createdAt = QDateTime(QDate(2025, 1, 5), QTime(15, 4), Qt::UTC);
    return context;
}

OCRLine line(const QString &text, double top)
{
    // The box starts 0.05 below top and is 0.05 high, so its upper edge lies at top. Larger values
    // are higher on the screen: 0.9 is read before 0.7.
    return OCRLine(text, Rect { 0.1, top - 0.05, 0.5, 0.05 }, 1.0f);
}

TEST(ScreenshotContextTest, DateAndSizeAloneAreTwoLinesAndNothingToSummarise)
{
    // The expected 3:04 is 15:04 UTC, so the zone has to be fixed for as long as the date is
    // formatted.
    test::TimeZoneGuard utc("UTC");
    ScreenshotContext context = bare();
    // Whitespace and empty strings have to count as absent, or the material would gain labels with
    // nothing after them.
    context.ocrText = QStringLiteral(" \n\t ");
    context.ocrLines = { line(QStringLiteral("   "), 0.9) };
    context.appName = QString();
    context.platform = QString();
    EXPECT_FALSE(context.hasSummarizableContent());
    const QString material = context.promptMaterial(us);
    EXPECT_EQ(material.split(u'\n').size(), 2) << material.toStdString();
    // The prefix ends before the PM part, as the space in front of it depends on Qt's locale data.
    EXPECT_TRUE(material.startsWith(QStringLiteral("- Captured: Jan 5, 2025, 3:04")));
    EXPECT_TRUE(material.endsWith(QStringLiteral("- Pixel size: 1920 x 1080")));
}

TEST(ScreenshotContextTest, ListsAreCutToTheirLimits)
{
    ScreenshotContext context = bare();
    // Each list is longer than its limit: 12 tags are cut to 8, 4 barcodes to 3 and 6 data phrases
    // to 5. The 250 character barcode is also shortened to 200.
    for (int i = 0; i < 12; ++i)
        context.tags.push_back(QStringLiteral("t%1").arg(i));
    context.barcodePayloads = { QString(250, u'b'), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4") };
    for (int i = 0; i < 6; ++i)
        context.detectedData.push_back(QStringLiteral("p%1").arg(i));
    context.documentTables = { DocumentTable({ { QString(200, u'x'), QString(200, u'y') } }),
        DocumentTable({ { QStringLiteral("second") } }) };
    context.sequence = ScreenshotSequencePosition { 2, 5, false };
    context.appName = QStringLiteral("Firefox");
    EXPECT_TRUE(context.hasSummarizableContent());
    const QStringList lines = context.promptMaterial(us).split(u'\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("- Captured from app: Firefox")));
    EXPECT_TRUE(lines.contains(QStringLiteral("- Scene tags: t0, t1, t2, t3, t4, t5, t6, t7")));
    EXPECT_TRUE(lines.contains(QStringLiteral("- QR / barcode contents: ") + QString(200, u'b') + QStringLiteral(" | 2 | 3")));
    EXPECT_TRUE(lines.contains(QStringLiteral("- Actionable data found on it: p0 | p1 | p2 | p3 | p4")));
    EXPECT_TRUE(lines.contains(QStringLiteral("- ") + ScreenshotSequencePosition { 2, 5, false }.promptDescription()));
    const qsizetype table = lines.indexOf(QStringLiteral("- Table data on it:"));
    // Stops here when the label is missing, since indexOf then gives -1 and the next line would
    // read the first entry instead.
    ASSERT_GE(table, 0);
    // The table text is cut at 300 characters with the tab counted: 200 + 1 + 99.
    EXPECT_EQ(lines[table + 1], QString(200, u'x') + u'\t' + QString(99, u'y'));
}

TEST(ScreenshotContextTest, TopLinesAndAllTextStayWithinTheirCuts)
{
    ScreenshotContext context = bare();
    // The blank line at 0.99 is the highest but is skipped, and first loses its outer spaces. The
    // two lines at 0.7 keep their input order, so the sort has to be stable for ties. The lines at
    // 0.2 and 0.1 do not make the list.
    context.ocrLines = { line(QStringLiteral("low"), 0.2), line(QStringLiteral("  first  "), 0.9),
        line(QStringLiteral("tie a"), 0.7), line(QStringLiteral("tie b"), 0.7), line(QStringLiteral(" \n "), 0.99),
        line(QString(100, u'z'), 0.1) };
    context.ocrText = QString(5000, u'w');
    EXPECT_EQ(context.topTextLines(),
        (QStringList { QStringLiteral("first"), QStringLiteral("tie a"), QStringLiteral("tie b") }));
    const QString material = context.promptMaterial(us);
    // The text alone has 5000 characters, so it must be shortened to fit the limit on the whole
    // material while its label and beginning remain.
    EXPECT_LE(material.size(), 1600);
    EXPECT_TRUE(material.contains(QStringLiteral("- Text at the top of the screenshot: first / tie a / tie b")));
    EXPECT_TRUE(material.contains(QStringLiteral("- All text on the screenshot:\nwww")));
}

TEST(ScreenshotContextTest, FromSnapshotCarriesOnlyTheSafeText)
{
    RedactionSafeScreenshotSnapshot::Parts parts;
    parts.id = QUuid::createUuid();
    parts.createdAt = QDateTime(QDate(2025, 1, 5), QTime(15, 4), Qt::UTC);
    parts.ocrText = QStringLiteral("visible");
    parts.tags = std::vector<QString> { QStringLiteral("document") };
    // Unreadable annotations leave it unknown what was meant to be hidden, so text and tags are
    // both withheld.
    parts.annotationsUnreadable = true;
    const ScreenshotContext withheld = ScreenshotContext::fromSnapshot(RedactionSafeScreenshotSnapshot(parts), 10, 20);
    EXPECT_TRUE(withheld.ocrText.isEmpty());
    EXPECT_TRUE(withheld.tags.empty());
    // The same parts with only the flag changed, which shows that the flag alone held the text
    // back.
    parts.annotationsUnreadable = false;
    const ScreenshotContext readable = ScreenshotContext::fromSnapshot(RedactionSafeScreenshotSnapshot(parts), 10, 20);
    EXPECT_EQ(readable.ocrText, QStringLiteral("visible"));
    EXPECT_EQ(readable.pixelHeight, 20);
    EXPECT_EQ(readable.createdAt, parts.createdAt);
}

} // namespace

namespace {

// Takes value and display apart, so the cases can show which of the two reaches a phrase.
DetectedDataItem detected(DetectedDataItem::Kind kind, const QString &value, const QString &display)
{
    DetectedDataItem item;
    item.kind = kind;
    item.value = value;
    item.display = display;
    return item;
}

struct DetectedDataCase {
    const char *name;
    std::vector<DetectedDataItem> items;
    std::vector<QString> phrases;
};

using Kind = DetectedDataItem::Kind;

// Secrets are named by kind only; the raw value never appears; repeats collapse.
TEST(ScreenshotContextTest, DetectedDataPhrasesNameSecretsByKindAndDropRepeats)
{
    // Repeats are found by the finished phrase, not by the value: two different codes collapse
    // into one entry, and so do two links with the same display, while phones with different
    // displays both stay. Phrases keep the order of first appearance. An empty display leaves the
    // bare label and does not fall back to the raw value.
    const std::vector<DetectedDataCase> cases {
        { "empty", {}, {} },
        { "two codes",
            { detected(Kind::code, QStringLiteral("123456"), QStringLiteral("123456")),
                detected(Kind::code, QStringLiteral("654321"), QStringLiteral("654321")) },
            { QStringLiteral("a verification code") } },
        { "code then password",
            { detected(Kind::code, QStringLiteral("1"), QStringLiteral("1")),
                detected(Kind::password, QStringLiteral("hunter2"), QStringLiteral("hunter2")),
                detected(Kind::iban, QStringLiteral("DE89370400440532013000"), QStringLiteral("DE89 3704")) },
            { QStringLiteral("a verification code"), QStringLiteral("a password"),
                QStringLiteral("a bank account number") } },
        { "same link twice",
            { detected(Kind::link, QStringLiteral("https://a.example/x"), QStringLiteral("a.example/x")),
                detected(Kind::link, QStringLiteral("https://a.example/x?y"), QStringLiteral("a.example/x")) },
            { QStringLiteral("link: a.example/x") } },
        { "two phones",
            { detected(Kind::phone, QStringLiteral("+49301"), QStringLiteral("+49 30 1")),
                detected(Kind::phone, QStringLiteral("+49302"), QStringLiteral("+49 30 2")) },
            { QStringLiteral("phone number: +49 30 1"), QStringLiteral("phone number: +49 30 2") } },
        { "empty e-mail display, address",
            { detected(Kind::email, QStringLiteral("a@b.c"), QString()),
                detected(Kind::address, QStringLiteral("1 Main St"), QStringLiteral("1 Main St")) },
            { QStringLiteral("email address: "), QStringLiteral("postal address: 1 Main St") } },
    };
    // The case name is streamed because all cases share this one assertion.
    for (const DetectedDataCase &c : cases)
        EXPECT_EQ(ScreenshotContext::detectedDataEntries(c.items), c.phrases) << c.name;
}

} // namespace
