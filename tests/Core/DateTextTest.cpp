/*
 * Checks conversions between QDateTime and two other forms: database text in UTC, and seconds
 * counted from the start of 2001 in UTC. Null dates, malformed text and numbers that are not
 * finite must come back as empty, NaN or invalid values.
 */
#include "Core/DateText.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

using namespace tessaly;

TEST(DateText, DatabaseTextIsUtcWithMilliseconds)
{
    // One hour east of UTC, so 07:08:09 is written as 06:08:09, and 45 ms is padded to .045.
    const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9, 45), QTimeZone(3600));
    EXPECT_EQ(databaseDateText(when), QStringLiteral("2024-03-05 06:08:09.045"));
    EXPECT_EQ(databaseDateText(QDateTime()), QString());
    const auto parsed = parseDatabaseDateText(u"2024-03-05 06:08:09.045");
    ASSERT_TRUE(parsed.has_value());
    // QDateTime equality compares instants, so the differing offsets do not matter here; the time
    // spec is checked separately.
    EXPECT_EQ(*parsed, when);
    EXPECT_EQ(parsed->timeSpec(), Qt::UTC);
    EXPECT_EQ(
        parseDatabaseDateText(u"2024-03-05 06:08:09"), QDateTime(QDate(2024, 3, 5), QTime(6, 8, 9), Qt::UTC));
}

TEST(DateText, RefusesOtherText)
{
    const char16_t *texts[] = {
        u"",
        u"2024-03-05",
        u"2024-03-05T06:08:09.045",
        u"2024-03-05 06:08:09.04",
        u"2024-03-05 06:08:09.0450",
        u"2024-13-05 06:08:09.045",
        u"2024-02-30 06:08:09.045",
        u"2024-03-05 24:08:09.045",
        u"2024-03-05 06:08:09.045Z",
        u"+024-03-05 06:08:09.045",
    };
    for (const char16_t *text : texts)
        EXPECT_FALSE(parseDatabaseDateText(QStringView(text)).has_value())
            << QString::fromUtf16(text).toStdString();
}

TEST(DateText, ReferenceSeconds)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(referenceDateSeconds(reference), 0.0);
    EXPECT_EQ(referenceDateSeconds(reference.addMSecs(1500)), 1.5);
    // 1970 to 2001 is 11,323 days of 86,400 seconds, negative because it lies before the
    // reference.
    EXPECT_EQ(referenceDateSeconds(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC)), -978307200.0);
    EXPECT_TRUE(std::isnan(referenceDateSeconds(QDateTime())));
    EXPECT_EQ(dateFromReferenceSeconds(1.5), reference.addMSecs(1500));
    // Fractions round to the nearest millisecond: .1234 gives 123 and .1236 gives 124.
    EXPECT_EQ(dateFromReferenceSeconds(726222611.1234), reference.addMSecs(726222611123));
    EXPECT_EQ(dateFromReferenceSeconds(726222611.1236), reference.addMSecs(726222611124));
    EXPECT_EQ(dateFromReferenceSeconds(-0.0004), reference);
    EXPECT_EQ(dateFromReferenceSeconds(1.5).timeSpec(), Qt::UTC);
    EXPECT_FALSE(dateFromReferenceSeconds(std::nan("")).isValid());
    EXPECT_FALSE(dateFromReferenceSeconds(HUGE_VAL).isValid());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(dateFromReferenceSeconds(referenceDateSeconds(now)), now);
}
