// The capture date's labels in a pinned zone and an English locale: the day rules at their
// edges, the distant past, and the day-and-time form.

#include "WidgetShared/FeedDateLabel.h"
#include "WidgetShared/WidgetSnapshot.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

class FeedDateLabelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(previous); }

    // Six hours ahead of UTC all year, so a UTC date and the zone's date differ near midnight.
    const QTimeZone zone { 6 * 3600 };
    // Wednesday, 16 December 2026, 14:30 in the zone.
    const QDateTime now { QDate(2026, 12, 16), QTime(14, 30), zone };
    QLocale previous;
};

TEST_F(FeedDateLabelTest, DayTextsFollowTheZonesCalendar)
{
    struct Case {
        const char *name;
        QDateTime date;
        QString expected;
    };
    const std::vector<Case> cases {
        { "a minute ago", now.addSecs(-60), QStringLiteral("Today") },
        { "today's first second", QDateTime(QDate(2026, 12, 16), QTime(0, 0), zone),
            QStringLiteral("Today") },
        // 23:59 on the 15th in the zone is still the 15th's evening in UTC terms minus six hours.
        { "23:59 yesterday", QDateTime(QDate(2026, 12, 15), QTime(23, 59), zone),
            QStringLiteral("Yesterday") },
        { "the day before yesterday", QDateTime(QDate(2026, 12, 14), QTime(12, 0), zone),
            QStringLiteral("Monday") },
        { "00:00 seven days ago", QDateTime(QDate(2026, 12, 9), QTime(0, 0), zone),
            QStringLiteral("Wednesday") },
        { "a second earlier", QDateTime(QDate(2026, 12, 8), QTime(23, 59, 59), zone),
            QStringLiteral("December 8, 2026") },
        { "tomorrow", QDateTime(QDate(2026, 12, 17), QTime(9, 0), zone),
            QStringLiteral("December 17, 2026") },
        { "a UTC date that is today in the zone",
            QDateTime(QDate(2026, 12, 15), QTime(19, 0), Qt::UTC), QStringLiteral("Today") },
        { "the distant past", WidgetSnapshot::distantPast(), QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FeedDateLabel::text(c.date, now, zone), c.expected);
    }
}

TEST_F(FeedDateLabelTest, DayAndTimeTextsJoinTheDayAndTheShortTime)
{
    const QString shortTime = QLocale().toString(QTime(14, 29), QLocale::ShortFormat);
    EXPECT_EQ(
        FeedDateLabel::accessibilityText(now.addSecs(-60), now, zone), QStringLiteral("Today, ") + shortTime);
    EXPECT_EQ(
        FeedDateLabel::accessibilityText(QDateTime(QDate(2026, 12, 14), QTime(10, 15), zone), now, zone),
        QStringLiteral("Monday, ") + QLocale().toString(QTime(10, 15), QLocale::ShortFormat));
    EXPECT_EQ(FeedDateLabel::accessibilityText(QDateTime(QDate(2026, 12, 6), QTime(16, 0), zone), now, zone),
        QStringLiteral("December 6, 2026, ") + QLocale().toString(QTime(16, 0), QLocale::ShortFormat));
    EXPECT_EQ(FeedDateLabel::accessibilityText(WidgetSnapshot::distantPast(), now, zone), QString());
    EXPECT_EQ(FeedDateLabel::accessibilityText(WidgetSnapshot::distantPast()), QString());
    EXPECT_EQ(FeedDateLabel::text(WidgetSnapshot::distantPast()), QString());
}

} // namespace
