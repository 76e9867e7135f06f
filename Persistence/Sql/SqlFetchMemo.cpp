/*
 * Drops kept values whose recorded reads overlap a set of changes, so the next fetch recomputes
 * them.
 */
#include "Persistence/Sql/SqlFetchMemo.h"

namespace tessaly {

void SqlFetchMemo::forget(const SqlRegion &changes)
{
    if (changes.isEmpty())
        return;
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        if (it->reads.intersects(changes))
            it = m_kept.erase(it);
        else
            ++it;
    }
}

} // namespace tessaly
