#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace tessaly {

// A span of time named in a search query: from start up to, not including, end. end is the first
// instant of the day, week, month or year that follows the named interval. Both in UTC.
struct SearchDateRange {
    QDateTime start;
    QDateTime end;

    friend bool operator==(const SearchDateRange &, const SearchDateRange &) = default;
};

// A search query split into the text to search for and the time it names.
struct ParsedSearch {
    // The lower-cased query without its date phrase, whitespace collapsed to single spaces.
    QString text;
    // Absent when the query names no time.
    std::optional<SearchDateRange> dateRange;

    friend bool operator==(const ParsedSearch &, const ParsedSearch &) = default;
};

// Splits search text into free text and an optional date range: "invoice last week", "receipts
// from the past 3 days", "today". The date words are English only.
//
// A pure function of the text, the current time and a calendar: no state, no I/O, never fails, and
// callable from any thread. Callers take now from their Clock once per parse, so tests are exact.
class SearchQueryParser {
public:
    // The calendar in which days, weeks, months and years are counted: the Gregorian calendar in a
    // time zone, with weeks starting on a given weekday.
    struct Calendar {
        QTimeZone timeZone = QTimeZone::utc();
        Qt::DayOfWeek firstDayOfWeek = Qt::Monday;

        // The user's calendar: the system time zone and the first weekday of the system locale.
        static Calendar current();
    };

    SearchQueryParser() = delete;

    static ParsedSearch parse(const QString &query, const QDateTime &now, const Calendar &calendar);
};

} // namespace tessaly
