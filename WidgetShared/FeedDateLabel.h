#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace tessaly {

// The capture date as the feed, its neighbours and the widget show it: "Today", "Yesterday",
// the weekday within the last week, otherwise the long date; and the same with the short time
// ("Today, 3:45 PM"). The distant past (the empty snapshot's date) gives an empty text.
//
// "Today" and "Yesterday" are decided in the time zone of the first use in this process, so a
// change of zone while the program runs does not move them; the time follows the current zone.
// Usable from any thread.
class FeedDateLabel {
public:
    FeedDateLabel() = delete;

    static QString text(const QDateTime &date);
    static QString accessibilityText(const QDateTime &date);
    // As of `now` (the clock the caller runs on).
    static QString text(const QDateTime &date, const QDateTime &now);
    static QString accessibilityText(const QDateTime &date, const QDateTime &now);
    // With a given zone for both the day and the time.
    static QString text(const QDateTime &date, const QDateTime &now, const QTimeZone &zone);
    static QString accessibilityText(const QDateTime &date, const QDateTime &now, const QTimeZone &zone);
};

} // namespace tessaly
