/*
 * Keeps the bar heights and answers with the largest, telling listeners only about real changes.
 */
#include "tessaly/Progress/BottomActionBarMetrics.h"

#include <algorithm>

namespace tessaly {

BottomActionBarMetrics &BottomActionBarMetrics::shared()
{
    // Created on first use and never deleted, so references to it stay valid until the process
    // ends.
    static BottomActionBarMetrics *instance = new BottomActionBarMetrics;
    return *instance;
}

void BottomActionBarMetrics::setHeights(QHash<QUuid, qreal> heights)
{
    if (heights == m_heights)
        return;
    m_heights = std::move(heights);
    Q_EMIT heightsChanged();
}

qreal BottomActionBarMetrics::tallest() const
{
    qreal tallest = 0;
    for (qreal height : m_heights)
        tallest = std::max(tallest, height);
    return tallest;
}

} // namespace tessaly
