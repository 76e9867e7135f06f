/*
 * Words a capture date for display, with a variant that appends the time. The shorter overloads
 * fill in the current moment and a zone, and the one taking all three arguments decides between
 * Today, Yesterday, a weekday and the long date.
 */
#include "WidgetShared/FeedDateLabel.h"

#include "WidgetShared/WidgetSnapshot.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

namespace tessaly {

namespace {

const QTimeZone &dayZone()
{
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    return zone;
}

// Translated once, at first use; a translator installed later does not change the pattern.
const QString &dayAndTimeFormat()
{
    static const QString format = QCoreApplication::translate("FeedDateLabel", "%1, %2", "Date, Time");
    return format;
}

QString timeText(const QDateTime &date, const QTimeZone &zone)
{
    return QLocale().toString(date.toTimeZone(zone).time(), QLocale::ShortFormat);
}

// The locale's long date without its weekday ("December 6, 2026"): within the last week the
// weekday stands alone, further back the date names the day.
QString longDate(const QDate &day)
{
    // Four d's are the weekday in a Qt date format: "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy",
    // and the single d of the day number stays.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    const QLocale locale;
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(weekday);
    return locale.toString(day, format.trimmed());
}

QString combined(const QString &day, const QString &time)
{
    // Both values go in with one arg() call, so a percent sequence inside the day text is not
    // taken for a placeholder.
    return QString(dayAndTimeFormat()).arg(day, time);
}

} // namespace

QString FeedDateLabel::text(const QDateTime &date)
{
    return text(date, QDateTime::currentDateTimeUtc());
}

QString FeedDateLabel::accessibilityText(const QDateTime &date)
{
    return accessibilityText(date, QDateTime::currentDateTimeUtc());
}

QString FeedDateLabel::text(const QDateTime &date, const QDateTime &now)
{
    return text(date, now, dayZone());
}

QString FeedDateLabel::accessibilityText(const QDateTime &date, const QDateTime &now)
{
    if (date == WidgetSnapshot::distantPast())
        return {};
    // Does not pass one zone on: the day comes from the remembered zone, the time from the current
    // one.
    return combined(text(date, now), timeText(date, QTimeZone::systemTimeZone()));
}

QString FeedDateLabel::text(const QDateTime &date, const QDateTime &now, const QTimeZone &zone)
{
    if (date == WidgetSnapshot::distantPast())
        return {};
    const QDate day = date.toTimeZone(zone).date();
    const QDate today = now.toTimeZone(zone).date();
    if (day == today)
        return QCoreApplication::translate("FeedDateLabel", "Today");
    if (day == today.addDays(-1))
        return QCoreApplication::translate("FeedDateLabel", "Yesterday");
    // If today is the 10th, the week starts at midnight on the 3rd: a capture on the 3rd shows its
    // weekday, one on the 2nd its long date. A date on a later day fails `date < now` and gets the
    // long date too.
    const QDateTime weekStart = today.addDays(-7).startOfDay(zone);
    if (weekStart.isValid() && weekStart <= date && date < now)
        return QLocale().dayName(day.dayOfWeek(), QLocale::LongFormat);
    return longDate(day);
}

QString FeedDateLabel::accessibilityText(const QDateTime &date, const QDateTime &now, const QTimeZone &zone)
{
    if (date == WidgetSnapshot::distantPast())
        return {};
    return combined(text(date, now, zone), timeText(date, zone));
}

} // namespace tessaly
