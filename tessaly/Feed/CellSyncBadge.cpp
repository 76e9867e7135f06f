#include "tessaly/Feed/CellSyncBadge.h"

#include <QCoreApplication>

namespace tessaly {

CellSyncBadge::Glyph CellSyncBadge::glyph(const Screenshot &screenshot, bool cloudConfigured,
    std::optional<bool> iCloudAvailable, bool isDownloading)
{
    if (!cloudConfigured)
        return Glyph::none;
    switch (screenshot.syncState) {
    case Screenshot::SyncState::failed:
        return Glyph::failure;
    case Screenshot::SyncState::pending:
        return iCloudAvailable == false ? Glyph::none : Glyph::upload;
    case Screenshot::SyncState::uploaded:
        return isDownloading ? Glyph::download : Glyph::none;
    }
    return Glyph::none;
}

QString CellSyncBadge::accessibilityLabel(Glyph glyph)
{
    switch (glyph) {
    case Glyph::failure:
        return QCoreApplication::translate("CellSyncBadge", "Sync failed");
    case Glyph::upload:
        return QCoreApplication::translate("CellSyncBadge", "Uploading");
    case Glyph::download:
        return QCoreApplication::translate("CellSyncBadge", "Downloading");
    case Glyph::none:
        break;
    }
    return {};
}

} // namespace tessaly
