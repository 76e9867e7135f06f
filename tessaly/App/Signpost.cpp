/*
 * Times an interval as the difference between two readings of one clock and logs a line at each
 * end, tied together by a shared number. The clock and the name are kept as pointers, so both must
 * outlive the interval.
 */
#include "tessaly/App/Signpost.h"

#include <atomic>

namespace tessaly {

Signpost::Signpost(Category category, const char *name, const Clock &clock, quint64 id)
    : m_category(category)
    , m_name(name)
    , m_clock(&clock)
    , m_id(id)
    , m_begunAt(clock.elapsed())
{
}

Signpost Signpost::begin(Category category, const char *name, const Clock &clock)
{
    // Atomic, so that intervals begun on different threads still get distinct numbers.
    static std::atomic<quint64> next { 1 };
    Signpost interval(category, name, clock, next.fetch_add(1));
    qCDebug(category).noquote() << QStringLiteral("signpost begin %1 #%2").arg(QLatin1String(name)).arg(interval.m_id);
    return interval;
}

std::optional<std::chrono::milliseconds> Signpost::end()
{
    if (!m_open)
        return std::nullopt;
    m_open = false;
    const std::chrono::milliseconds length = m_clock->elapsed() - m_begunAt;
    qCDebug(m_category).noquote()
        << QStringLiteral("signpost end %1 #%2 %3 ms").arg(QLatin1String(m_name)).arg(m_id).arg(length.count());
    return length;
}

} // namespace tessaly
