/*
 * Converts dates to the texts and numbers used for storage, file names and display, and reads the
 * stored forms back. The storage forms are in UTC, while the file name stamp uses local time.
 * Parsing checks the shape of a text before it converts any digits.
 */
#include "Core/DateText.h"

#include <QRegularExpression>

#include <cmath>

namespace tessaly {

namespace {
constexpr qint64 referenceEpochMsecs = 978307200000; // 2001-01-01 00:00:00 UTC

bool matchesShape(QStringView text)
{
    // "yyyy-MM-dd HH:mm:ss" with an optional ".SSS": digits exactly where expected.
    static constexpr char16_t shape[] = u"0000-00-00 00:00:00.000";
    // 19 characters is the text without milliseconds, 23 with them; the shorter one is compared
    // with just the first 19 of the shape.
    if (text.size() != 19 && text.size() != 23)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t want = shape[i];
        const char16_t got = text[i].unicode();
        if (want == u'0' ? (got < u'0' || got > u'9') : got != want)
            return false;
    }
    return true;
}
} // namespace

QString databaseDateText(const QDateTime &when)
{
    if (!when.isValid())
        return QString();
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

std::optional<QDateTime> parseDatabaseDateText(QStringView text)
{
    if (!matchesShape(text))
        return std::nullopt;
    const auto number = [&](qsizetype from, qsizetype length) { return text.mid(from, length).toInt(); };
    // The shape lets impossible values through: "2025-02-30 10:00:00" gets this far and is
    // rejected by the validity check below.
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2), text.size() == 23 ? number(20, 3) : 0);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

double referenceDateSeconds(const QDateTime &when)
{
    if (!when.isValid())
        return std::nan("");
    // Subtracted as integers, so no precision is lost before the division: 978307201500 gives 1.5.
    return double(when.toMSecsSinceEpoch() - referenceEpochMsecs) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    // Rounded before the cast, which would cut off the fraction: 0.0006 s is 0.6 ms and becomes 1.
    // NaN and infinity stay non-finite and fail the check below.
    const double msecs = std::round(seconds * 1000.0);
    // Beyond this the milliseconds no longer fit the epoch arithmetic; QDateTime could not
    // hold such a date meaningfully either.
    if (!std::isfinite(msecs) || std::fabs(msecs) > 9.0e15)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(qint64(msecs) + referenceEpochMsecs, Qt::UTC);
}

QString fileNameDateStamp(const QDateTime &when)
{
    // Formatted per call from plain numbers: no shared formatter, so any thread may call it.
    const QDateTime local = when.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    // Zero padding keeps the width fixed: 5 January 2025, 9:07 gives "20250105_0907".
    return QStringLiteral("%1%2%3_%4%5")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString abbreviatedDateText(const QDate &date, const QLocale &locale)
{
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    // Takes the weekday and what separates it from the next field: "dddd, MMMM d, yyyy" becomes
    // "MMMM d, yyyy". The match stops at a quote, so quoted literal text stays whole.
    static const QRegularExpression weekday(QStringLiteral("d{4}[^dMy']*"));
    pattern.remove(weekday);
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, pattern.trimmed());
}

} // namespace tessaly
