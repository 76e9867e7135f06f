/*
 * Folds the sync engines' string-valued completion reports into one running entry per database
 * label, then turns each entry into an event. Recording parses a report, adds it to its label's
 * entry and asks the timer for a flush, with the delay taken from the cooldown window. The flush
 * passes the pending map and that window to the timer, which calls back per entry. Entries without
 * a fetch report are refused there; the others are sent through the sink. The library total and
 * the sync clock start are kept outside the entries and read only when an event is built.
 */
#include "tessaly/Diagnostics/SyncCompletionTelemetryAggregator.h"

#include "Telemetry/AnalyticsBucket.h"
#include "Telemetry/TelemetryConsent.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace tessaly {

namespace syncTelemetry {

// The pattern is checked first because `toLongLong` skips surrounding spaces by itself: " 12" is
// refused here. Digits alone are not enough either, since "9223372036854775808" matches but
// overflows 64 bits and gives no value.
std::optional<int64_t> readInt(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    return ok ? std::optional<int64_t>(value) : std::nullopt;
}

std::optional<double> readDouble(const QString &text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

double windowSeconds(const QDateTime &from, const QDateTime &to)
{
    const double seconds = double(from.msecsTo(to)) / 1000.0;
    // A clock set back between the two times makes the difference negative, which is reported as
    // 0.
    return seconds > 0 ? seconds : 0;
}

QString rounded(double value)
{
    // The integer conversion keeps plain digits: 1234567.4 gives "1234567", where
    // `QString::number` of the double would give "1.23457e+06".
    return QString::number(qint64(std::round(value)));
}

} // namespace syncTelemetry

using namespace syncTelemetry;

// The timer's callback uses the window, the pending map, the sink and the clock through `this`.
// The timer is the last member declared, so it is built after them and destroyed before them.
SyncCompletionTelemetryAggregator::SyncCompletionTelemetryAggregator(Clock &clock, QObject *timerContext,
    DiagnosticsTelemetrySink sink, std::optional<QString> defaultsSuiteName, const QDateTime &now)
    : m_window(QLatin1String(defaultsKey), std::move(defaultsSuiteName), now)
    , m_sink(std::move(sink))
    , m_clock(clock)
    , m_timer(clock, timerContext, [this] { flush(m_clock.now()); })
{
}

void SyncCompletionTelemetryAggregator::markSyncClockStartIfNeeded(const QDateTime &date)
{
    // The first date wins and later calls change nothing, so the first-sync duration runs from the
    // earliest mark.
    if (!m_syncClockStart)
        m_syncClockStart = date;
}

void SyncCompletionTelemetryAggregator::record(const SyncCompletionSummary &properties, const QDateTime &now)
{
    // A report that names no database is counted under "private".
    const QString label = properties.value(QStringLiteral("db"), QStringLiteral("private"));
    const auto intOf = [&](const char *key) { return readInt(properties.value(QLatin1String(key))); };
    const auto doubleOf = [&](const char *key) { return readDouble(properties.value(QLatin1String(key))); };
    const auto isTrue = [&](const char *key) { return properties.value(QLatin1String(key)) == u"true"; };

    // `try_emplace` leaves an existing entry as it is, so the first occurrence is set once and the
    // reported window spans from the first report to the flush.
    auto [it, inserted] = m_pending.try_emplace(label);
    Pending &entry = it->second;
    if (inserted)
        entry.firstOccurrence = now;
    // A missing or unreadable number adds 0 to a sum. The presence of "inserted", even with an
    // unreadable value, is what marks a report as a fetch and raises the event's "count".
    entry.insertedSum += intOf("inserted").value_or(0);
    if (properties.contains(QStringLiteral("inserted")))
        entry.fetchCount += 1;
    entry.mergedSum += intOf("merged").value_or(0);
    entry.deletedSum += intOf("deleted").value_or(0);
    // A level, not an amount: the latest readable value replaces the one before, and a report
    // without it leaves the earlier value standing.
    if (const auto pending = intOf("pending"))
        entry.lastPending = *pending;
    // Both flags stick: one "true" within the window is enough, and later reports cannot clear it.
    entry.interleaved = entry.interleaved || isTrue("interleaved");
    entry.tokenAdvanced = entry.tokenAdvanced || isTrue("token_advanced");
    // Timings have their own counters because a report may lack them; dividing by the fetch count
    // would pull the average down.
    if (const auto fetchMs = doubleOf("fetch_ms")) {
        entry.fetchMsSum += *fetchMs;
        entry.fetchMsCount += 1;
    }
    if (const auto sendMs = doubleOf("send_ms")) {
        entry.sendMsSum += *sendMs;
        entry.sendMsCount += 1;
    }
    entry.sentSum += intOf("sent").value_or(0);
    entry.retryableSum += intOf("retryable_count").value_or(0);
    m_timer.schedule(now, m_window.flushDelay());
}

void SyncCompletionTelemetryAggregator::flush(const QDateTime &now)
{
    m_timer.flush(m_pending, m_window, now, [&](const QString &label, const Pending &entry) {
        // Only send completions: dropped without an event, the cooldown untouched.
        if (entry.fetchCount == 0)
            return false;
        emitEvent(label, entry, now);
        return true;
    });
}

void SyncCompletionTelemetryAggregator::emitEvent(
    const QString &label, const Pending &entry, const QDateTime &now)
{
    // Claimed once and kept, because both the "is_first_sync" flag and the duration bucket below
    // depend on the same answer.
    const bool isFirst = TelemetryConsent::claimFirstSyncTelemetryReport();
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    TelemetryService::Properties properties {
        { QStringLiteral("inserted"), QString::number(entry.insertedSum) },
        { QStringLiteral("merged"), QString::number(entry.mergedSum) },
        { QStringLiteral("deleted"), QString::number(entry.deletedSum) },
        { QStringLiteral("pending"), QString::number(entry.lastPending) },
        { QStringLiteral("interleaved"), flag(entry.interleaved) },
        { QStringLiteral("token_advanced"), flag(entry.tokenAdvanced) },
        { QStringLiteral("count"), QString::number(entry.fetchCount) },
        { QStringLiteral("windowSeconds"), rounded(windowSeconds(entry.firstOccurrence, now)) },
        { QStringLiteral("db"), label },
        { QStringLiteral("is_first_sync"), flag(isFirst) },
        { QStringLiteral("library_total"), AnalyticsBucket::libraryTotal(m_libraryTotal) },
    };
    // The first event goes out without a duration when no clock start was marked. Milliseconds
    // become seconds for the bucket: 12500 ms is passed as 12.5.
    if (isFirst && m_syncClockStart)
        properties.insert(QStringLiteral("first_sync_ms_bucket"),
            AnalyticsBucket::syncDuration(double(m_syncClockStart->msecsTo(now)) / 1000.0));
    // The count guards the division. Fetches of 100 ms and 101 ms average 100.5 and are sent as
    // "101"; with no timing at all the property is left out.
    if (entry.fetchMsCount > 0)
        properties.insert(QStringLiteral("fetch_ms"), rounded(entry.fetchMsSum / double(entry.fetchMsCount)));
    if (entry.sendMsCount > 0)
        properties.insert(QStringLiteral("send_ms"), rounded(entry.sendMsSum / double(entry.sendMsCount)));
    // Unlike the fetch totals, which are sent even as "0", the send totals appear only when
    // positive.
    if (entry.sentSum > 0)
        properties.insert(QStringLiteral("sent"), QString::number(entry.sentSum));
    if (entry.retryableSum > 0)
        properties.insert(QStringLiteral("retryable_count"), QString::number(entry.retryableSum));
    m_sink.track(QStringLiteral("icloud_sync_completed"), properties);
}

} // namespace tessaly
