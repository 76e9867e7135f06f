/*
 * Stores the value before emitting, so a listener reading the flag sees the new state.
 */
#include "tessaly/Progress/DownloadFlag.h"

namespace tessaly {

void DownloadFlag::setDownloading(bool value)
{
    if (m_isDownloading == value)
        return;
    m_isDownloading = value;
    Q_EMIT isDownloadingChanged(value);
}

} // namespace tessaly
