/*
 * Remembers one copied key for the check mark and announces each change; mark() sets the key and
 * schedules its own clearing on the injected clock.
 */
#include "tessaly/Detail/CopyFeedback.h"

namespace tessaly {

CopyFeedback::CopyFeedback(Clock &clock, bool newestKeeps, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_newestKeeps(newestKeeps)
{
}

void CopyFeedback::mark(const QString &key)
{
    m_current = key;
    Q_EMIT changed();
    m_clock.scheduleAfter(shownFor, this, [this, key] {
        if (!m_current || (m_newestKeeps && *m_current != key))
            return;
        m_current.reset();
        Q_EMIT changed();
    });
}

} // namespace tessaly
