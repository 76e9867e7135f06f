/*
 * Runs SearchQueryParser::parse against a fixed now and an explicit Calendar, so the expected
 * ranges do not depend on the machine's clock or time zone. A parameterised table checks which
 * phrase is cut out of the text and which range it gives. Separate tests cover week starts, time
 * zones, clock changes, month ends and an invalid now. The expected ranges are mostly written as
 * calendar dates and turned into UTC instants by days().
 */
#include "Intelligence/SearchQueryParser.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace tessaly;

namespace tessaly {
// GoogleTest finds this by argument-dependent lookup, so it sits in tessaly rather than in the
// unnamed namespace. The closing parenthesis in the output marks the end of the range as
// exclusive.
void PrintTo(const ParsedSearch &parsed, std::ostream *out)
{
    *out << '"' << parsed.text.toStdString() << '"';
    if (parsed.dateRange) {
        *out << " [" << parsed.dateRange->start.toString(Qt::ISODate).toStdString() << ", "
             << parsed.dateRange->end.toString(Qt::ISODate).toStdString() << ")";
    } else {
        *out << " no range";
    }
}
} // namespace tessaly

namespace {

// The constants at namespace scope are initialised from top to bottom, so this zone has to stay
// above wednesday and the ranges built by days().
const QTimeZone berlin("Europe/Berlin");

SearchQueryParser::Calendar berlinCalendar(Qt::DayOfWeek firstDay = Qt::Monday)
{
    return SearchQueryParser::Calendar { berlin, firstDay };
}

// Midnight at the start of the day in Berlin, as a UTC instant.
QDateTime midnight(int year, int month, int day)
{
    return QDate(year, month, day).startOfDay(berlin).toUTC();
}

// The second argument is the first day outside the range: 11 and 12 June 2025 give 10 June 22:00
// UTC up to 11 June 22:00 UTC. Each end is converted with its own offset, so a range across a
// clock change keeps its true length.
SearchDateRange days(QDate first, QDate next)
{
    return { first.startOfDay(berlin).toUTC(), next.startOfDay(berlin).toUTC() };
}

// Wednesday 11 June 2025, 15:30 in Berlin.
const QDateTime wednesday = QDateTime(QDate(2025, 6, 11), QTime(15, 30), berlin).toUTC();

struct Case {
    const char *query;
    const char *text;
    std::optional<SearchDateRange> range;
};

// Names the failing row by its query alone; the mismatch itself is printed through the overload
// for ParsedSearch.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << '"' << c.query << '"';
}

class SearchQueryParserCases : public testing::TestWithParam<Case> { };

TEST_P(SearchQueryParserCases, SplitsTextAndRange)
{
    const Case &c = GetParam();
    const ParsedSearch parsed
        = SearchQueryParser::parse(QString::fromUtf8(c.query), wednesday, berlinCalendar());
    EXPECT_EQ(parsed, (ParsedSearch { QString::fromUtf8(c.text), c.range }));
}

const SearchDateRange today = days(QDate(2025, 6, 11), QDate(2025, 6, 12));
const SearchDateRange yesterday = days(QDate(2025, 6, 10), QDate(2025, 6, 11));
// Weeks start on Monday here, so the week of Wednesday 11 June runs from the 9th up to, but not
// including, the 16th.
const SearchDateRange thisWeek = days(QDate(2025, 6, 9), QDate(2025, 6, 16));
const SearchDateRange lastWeek = days(QDate(2025, 6, 2), QDate(2025, 6, 9));
const SearchDateRange thisMonth = days(QDate(2025, 6, 1), QDate(2025, 7, 1));
const SearchDateRange lastMonth = days(QDate(2025, 5, 1), QDate(2025, 6, 1));
const SearchDateRange thisYear = days(QDate(2025, 1, 1), QDate(2026, 1, 1));
const SearchDateRange lastYear = days(QDate(2024, 1, 1), QDate(2025, 1, 1));
// The count includes today: the 9th, 10th and 11th.
const SearchDateRange lastThreeDays = days(QDate(2025, 6, 9), QDate(2025, 6, 12));

// A phrase with a count covers that many units, the current one included. "past two weeks"
// therefore starts one week before this Monday, on 2 June, and "last 1 month" is this month, while
// "last month" without a count is May. Where no phrase is taken, the expected text is the query
// itself, lower-cased and with its whitespace collapsed.
INSTANTIATE_TEST_SUITE_P(Examples, SearchQueryParserCases,
    testing::Values(
        // The fixed phrases.
        Case { "invoice last week", "invoice", lastWeek }, Case { "Invoice Today", "invoice", today },
        Case { "TODAY", "", today }, Case { "yesterday", "", yesterday }, Case { "this week", "", thisWeek },
        Case { "past week", "", lastWeek }, Case { "this month", "", thisMonth },
        Case { "last month", "", lastMonth }, Case { "past month", "", lastMonth },
        Case { "this year", "", thisYear }, Case { "last year", "", lastYear },
        Case { "past year", "", lastYear },
        // Relative phrases run to the end of the current unit.
        Case { "screenshots from last 3 days", "screenshots from", lastThreeDays },
        Case { "past two weeks", "", days(QDate(2025, 6, 2), QDate(2025, 6, 16)) },
        Case { "last 1 month", "", thisMonth },
        Case { "last 2 years", "", days(QDate(2024, 1, 1), QDate(2026, 1, 1)) },
        Case { "receipts past twelve months", "receipts", days(QDate(2024, 7, 1), QDate(2025, 7, 1)) },
        Case { "last 007 days", "", days(QDate(2025, 6, 5), QDate(2025, 6, 12)) },
        Case { "LAST  3\tDAYS of notes", "of notes", lastThreeDays }, Case { "last 1 day", "", today },
        // No count, no range; the words stay.
        Case { "last 0 days", "last 0 days", std::nullopt },
        Case { "last 00 days", "last 00 days", std::nullopt },
        Case { "last thirteen days", "last thirteen days", std::nullopt },
        Case { "last few days", "last few days", std::nullopt },
        Case { "last 99999999999999999999 days", "last 99999999999999999999 days", std::nullopt },
        Case { "last ３ days", "last ３ days", std::nullopt },
        // The relative step fails on its first match; the fixed phrase then applies.
        Case { "past week days", "days", lastWeek },
        // Possessives go with the phrase; longer words do not match.
        Case { "last week's notes", "notes", lastWeek }, Case { "last week\u2019s notes", "notes", lastWeek },
        Case { "today's", "", today }, Case { "last weekend", "last weekend", std::nullopt },
        Case { "todays", "todays", std::nullopt },
        Case { "this week\u00e9nd", "this week\u00e9nd", std::nullopt },
        Case { "lastweek", "lastweek", std::nullopt },
        // List order, not text order; only one phrase and its first occurrence are taken.
        Case { "today and last week", "today and", lastWeek }, Case { "today today", "today", today },
        Case { "last 3 days today", "today", lastThreeDays },
        // Lower-casing is Unicode's, and whitespace collapses.
        Case { "\u00c9CLAIR Today", "\u00e9clair", today },
        Case { "  invoice \t\n receipts\u00a0 ", "invoice receipts", std::nullopt },
        Case { "", "", std::nullopt }, Case { " \t\r\n ", "", std::nullopt },
        Case { "invoice", "invoice", std::nullopt }));

TEST(SearchQueryParser, WeeksStartOnTheCalendarsFirstWeekday)
{
    const ParsedSearch parsed
        = SearchQueryParser::parse(QStringLiteral("this week"), wednesday, berlinCalendar(Qt::Sunday));
    EXPECT_EQ(parsed.dateRange, days(QDate(2025, 6, 8), QDate(2025, 6, 15)));

    // A Sunday is the first day of its own week, not the last of the one before.
    const QDateTime sunday = QDateTime(QDate(2025, 6, 15), QTime(9, 0), berlin).toUTC();
    // 15 June opens the Sunday-based week of the 15th, so last week is the 8th to the 14th. With
    // Monday weeks the same day closes the week of the 9th, and last week starts on the 2nd.
    EXPECT_EQ(
        SearchQueryParser::parse(QStringLiteral("last week"), sunday, berlinCalendar(Qt::Sunday)).dateRange,
        days(QDate(2025, 6, 8), QDate(2025, 6, 15)));
    EXPECT_EQ(
        SearchQueryParser::parse(QStringLiteral("last week"), sunday, berlinCalendar(Qt::Monday)).dateRange,
        days(QDate(2025, 6, 2), QDate(2025, 6, 9)));
}

TEST(SearchQueryParser, DaysFollowTheCalendarsTimeZone)
{
    // 23:30 UTC is already the next day in Berlin.
    const QDateTime lateEvening(QDate(2025, 6, 11), QTime(23, 30), Qt::UTC);
    // Berlin is at UTC+2 in June, so the instant reads 01:30 on 12 June there, while the UTC
    // calendar below still has the 11th.
    EXPECT_EQ(SearchQueryParser::parse(QStringLiteral("today"), lateEvening, berlinCalendar()).dateRange,
        days(QDate(2025, 6, 12), QDate(2025, 6, 13)));
    const SearchQueryParser::Calendar utc { QTimeZone::utc(), Qt::Monday };
    EXPECT_EQ(SearchQueryParser::parse(QStringLiteral("today"), lateEvening, utc).dateRange,
        (SearchDateRange { QDateTime(QDate(2025, 6, 11), QTime(0, 0), Qt::UTC),
            QDateTime(QDate(2025, 6, 12), QTime(0, 0), Qt::UTC) }));
}

TEST(SearchQueryParser, ADayIsTheCalendarDayAcrossADaylightSavingChange)
{
    // Berlin moved its clocks forward on 30 March 2025: that day lasted 23 hours.
    const QDateTime noon = QDateTime(QDate(2025, 3, 30), QTime(12, 0), berlin).toUTC();
    const auto range = SearchQueryParser::parse(QStringLiteral("today"), noon, berlinCalendar()).dateRange;
    ASSERT_TRUE(range);
    // Midnight on the 30th is still at UTC+1, hence 23:00 UTC the day before; the next midnight is
    // at UTC+2, hence 22:00 UTC.
    EXPECT_EQ(range->start, QDateTime(QDate(2025, 3, 29), QTime(23, 0), Qt::UTC));
    EXPECT_EQ(range->end, QDateTime(QDate(2025, 3, 30), QTime(22, 0), Qt::UTC));
    EXPECT_EQ(range->start.secsTo(range->end), 23 * 3600);

    const QDateTime nextDay = QDateTime(QDate(2025, 3, 31), QTime(0, 30), berlin).toUTC();
    // 00:30 on the 31st is 22:30 UTC on the 30th. Going back a flat 24 hours would reach 23:30
    // Berlin time on the 29th and name the wrong day, so the step has to be made in calendar days.
    EXPECT_EQ(
        SearchQueryParser::parse(QStringLiteral("yesterday"), nextDay, berlinCalendar()).dateRange, range);
}

TEST(SearchQueryParser, MonthAndYearArithmeticClampsToTheLastDay)
{
    const QDateTime march31 = QDateTime(QDate(2025, 3, 31), QTime(10, 0), berlin).toUTC();
    // One month before 31 March has to become 28 February. A date that rolled over into March
    // would give March as last month.
    EXPECT_EQ(SearchQueryParser::parse(QStringLiteral("last month"), march31, berlinCalendar()).dateRange,
        days(QDate(2025, 2, 1), QDate(2025, 3, 1)));
    const QDateTime leapDay = QDateTime(QDate(2024, 2, 29), QTime(10, 0), berlin).toUTC();
    EXPECT_EQ(SearchQueryParser::parse(QStringLiteral("last year"), leapDay, berlinCalendar()).dateRange,
        days(QDate(2023, 1, 1), QDate(2024, 1, 1)));
    // Two months include March, so the range goes back only one month and clamps in the same way.
    EXPECT_EQ(SearchQueryParser::parse(QStringLiteral("past 2 months"), march31, berlinCalendar()).dateRange,
        days(QDate(2025, 2, 1), QDate(2025, 4, 1)));
}

TEST(SearchQueryParser, ACountBeyondTheCalendarAnchorsOnNow)
{
    // Moving back that far yields no date, so the anchor is now itself: the current unit alone.
    const ParsedSearch parsed
        = SearchQueryParser::parse(QStringLiteral("last 999999999999 years"), wednesday, berlinCalendar());
    // This count fits in 64 bits and the phrase is cut from the text. The twenty-digit count in
    // the table does not fit, and there the words stay.
    EXPECT_EQ(parsed, (ParsedSearch { QString(), thisYear }));
}

TEST(SearchQueryParser, WithoutAValidNowNoPhraseMatches)
{
    const ParsedSearch parsed
        = SearchQueryParser::parse(QStringLiteral("Invoice today"), QDateTime(), berlinCalendar());
    // The text is still lower-cased although no range can be worked out.
    EXPECT_EQ(parsed, (ParsedSearch { QStringLiteral("invoice today"), std::nullopt }));
}

TEST(SearchQueryParser, RangesAreUtcAndEqualityComparesBothEnds)
{
    const auto range
        = SearchQueryParser::parse(QStringLiteral("today"), wednesday, berlinCalendar()).dateRange;
    ASSERT_TRUE(range);
    // QDateTime compares instants, so a range held in Berlin time would pass the equality checks;
    // only the time spec shows that it is UTC.
    EXPECT_EQ(range->start.timeSpec(), Qt::UTC);
    EXPECT_EQ(range->start, midnight(2025, 6, 11));
    EXPECT_NE(
        (ParsedSearch { QStringLiteral("a"), range }), (ParsedSearch { QStringLiteral("a"), std::nullopt }));
    SearchDateRange later = *range;
    // Only the end differs, so an equality that looked at the start alone would fail here.
    later.end = later.end.addSecs(1);
    EXPECT_NE(*range, later);
}

} // namespace
