#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace tessaly {

// Dates as the library database stores them: "yyyy-MM-dd HH:mm:ss.SSS" in UTC.
// An invalid date gives an empty text.
QString databaseDateText(const QDateTime &when);
// Reads that text as UTC. Also accepts it without the milliseconds. Anything else: absent.
std::optional<QDateTime> parseDatabaseDateText(QStringView text);

// Seconds since 2001-01-01 00:00:00 UTC, the reference date of the keyed record formats.
// An invalid date gives NaN.
double referenceDateSeconds(const QDateTime &when);
// The inverse; sub-millisecond parts are rounded to the nearest millisecond. Non-finite
// input gives an invalid QDateTime.
QDateTime dateFromReferenceSeconds(double seconds);

// The local time of `when` as "yyyyMMdd_HHmm", with ASCII digits whatever the user's locale:
// the date part of generated file names and dated titles. Safe on any thread.
QString fileNameDateStamp(const QDateTime &when);

// The date in the locale's abbreviated style, without weekday ("Jan 5, 2025" in United States
// English): the locale's long date pattern with the weekday taken out and the month shortened.
QString abbreviatedDateText(const QDate &date, const QLocale &locale);

} // namespace tessaly
