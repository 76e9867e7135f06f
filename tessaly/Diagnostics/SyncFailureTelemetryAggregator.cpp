/*
 * Groups sync failures by kind and reports each group as an analytics event and a captured
 * message. Recording derives the key from the failure, updates the entry under it and schedules a
 * flush; the flush lets the timer and the cooldown window choose the entries to report. The same
 * key type is used for the pending map and for the window's history, so its JSON form has to
 * decode to a key equal to the one encoded.
 */
#include "tessaly/Diagnostics/SyncFailureTelemetryAggregator.h"

#include "tessaly/Diagnostics/SyncCompletionTelemetryAggregator.h"

namespace tessaly {

// The error's type, domain, name and underlying code are not part of the key. Failures that differ
// only in those share an entry and a cooldown.
SyncFailureKey SyncFailureKey::of(const SyncFailureDetail &detail)
{
    return { detail.stage, detail.category.text(), detail.ckErrorCode, detail.db };
}

JsonValue CoalescingKeyCoding<SyncFailureKey>::encode(const SyncFailureKey &key)
{
    JsonValue json = JsonValue::object();
    json.insert(QStringLiteral("stage"), key.stage);
    json.insert(QStringLiteral("category"), key.category);
    if (key.ckErrorCode)
        json.insert(QStringLiteral("ckErrorCode"), *key.ckErrorCode);
    json.insert(QStringLiteral("db"), key.db);
    return json;
}

// Gives no key unless stage, category and database can all be read as text, so a damaged history
// entry cannot match a real kind of failure.
std::optional<SyncFailureKey> CoalescingKeyCoding<SyncFailureKey>::decode(const JsonValue &json)
{
    const auto text = [&](QStringView name) -> std::optional<QString> {
        const JsonValue *value = json.find(name);
        return value ? value->toString() : std::nullopt;
    };
    const auto stage = text(u"stage");
    const auto category = text(u"category");
    const auto db = text(u"db");
    if (!stage || !category || !db)
        return std::nullopt;
    std::optional<int64_t> code;
    // A missing code and an explicit null both mean "no code". A code that is present but not an
    // integer rejects the whole key; dropping just the code would turn it into the key of a
    // different kind.
    if (const JsonValue *value = json.find(u"ckErrorCode"); value && !value->isNull()) {
        code = value->toInt();
        if (!code)
            return std::nullopt;
    }
    return SyncFailureKey { *stage, *category, code, *db };
}

SyncFailureTelemetryAggregator::SyncFailureTelemetryAggregator(Clock &clock, QObject *timerContext,
    DiagnosticsTelemetrySink sink, std::optional<QString> defaultsSuiteName, const QDateTime &now)
    : m_window(QLatin1String(defaultsKey), std::move(defaultsSuiteName), now)
    , m_sink(std::move(sink))
    , m_clock(clock)
    , m_timer(clock, timerContext, [this] { flush(m_clock.now()); })
{
}

void SyncFailureTelemetryAggregator::record(const SyncFailureDetail &detail, const QDateTime &now)
{
    // A new kind starts its entry and its time span; a repeat keeps the original first occurrence.
    auto [it, inserted] = m_pending.try_emplace(SyncFailureKey::of(detail));
    if (inserted)
        it->second.firstOccurrence = now;
    // The newest detail replaces the last one while the count grows. Three failures of a kind at
    // 0, 1 and 4 s leave a count of 3, a first occurrence at 0 s and the details from 4 s.
    it->second.detail = detail;
    it->second.count += 1;
    m_timer.schedule(now, m_window.flushDelay());
}

void SyncFailureTelemetryAggregator::flush(const QDateTime &now)
{
    // Returns true for every entry handed over, as each one is reported; there is no counterpart
    // to the completions' send-only case.
    m_timer.flush(m_pending, m_window, now, [&](const SyncFailureKey &, const Pending &entry) {
        report(entry, syncTelemetry::windowSeconds(entry.firstOccurrence, now));
        return true;
    });
}

void SyncFailureTelemetryAggregator::report(const Pending &entry, double windowSeconds)
{
    const SyncFailureDetail &detail = entry.detail;
    TelemetryService::Properties properties {
        { QStringLiteral("errorClass"), detail.category.text() },
        { QStringLiteral("stage"), detail.stage },
        { QStringLiteral("errorType"), detail.errorTypeName },
        { QStringLiteral("errorDomain"), detail.errorDomain },
        { QStringLiteral("count"), QString::number(entry.count) },
        { QStringLiteral("windowSeconds"), syncTelemetry::rounded(windowSeconds) },
        { QStringLiteral("db"), detail.db },
    };
    // Optional details are added only when present, so an absent code stays distinct from a code
    // of 0.
    if (detail.ckErrorCode)
        properties.insert(QStringLiteral("ckErrorCode"), QString::number(*detail.ckErrorCode));
    if (detail.ckErrorName)
        properties.insert(QStringLiteral("ckErrorName"), *detail.ckErrorName);
    if (detail.underlyingCode)
        properties.insert(QStringLiteral("underlyingCode"), QString::number(*detail.underlyingCode));
    if (detail.partialCodes)
        properties.insert(QStringLiteral("partial_codes"), *detail.partialCodes);
    if (detail.serverErrorDescription)
        properties.insert(QStringLiteral("server_error_description"), *detail.serverErrorDescription);
    m_sink.track(QStringLiteral("icloud_sync_failed"), properties);

    // The cloud error's name is preferred and the error type stands in for it. Stage "fetch" with
    // the name "zoneBusy" gives "iCloud sync failed: fetch · CKError.zoneBusy".
    const QString cause
        = detail.ckErrorName ? QStringLiteral("CKError.") + *detail.ckErrorName : detail.errorTypeName;
    const QString message
        = QStringLiteral("iCloud sync failed: ") + detail.stage + QStringLiteral(" \u00B7 ") + cause;
    // Only a failure that needs a person to act is raised to error; every other recovery kind
    // stays a warning.
    const TelemetryLevel level = detail.recovery == SyncErrorCategory::Recovery::requiresHumanAttention
        ? TelemetryLevel::error
        : TelemetryLevel::warning;
    m_sink.captureMessage(message, level, properties);
}

} // namespace tessaly
