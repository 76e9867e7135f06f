/*
 * Maps a share destination to its analytics label, using fixed, untranslated literals for the
 * known kinds whatever their title says.
 */
#include "tessaly/UIKit/SharingService.h"

namespace tessaly {

QString shareDestinationLabel(const std::optional<SharingService> &service)
{
    if (!service)
        return QStringLiteral("other");
    switch (service->kind) {
    case SharingService::Kind::composeEmail:
        return QStringLiteral("mail");
    case SharingService::Kind::composeMessage:
        return QStringLiteral("messages");
    case SharingService::Kind::nearbyTransfer:
        return QStringLiteral("airdrop");
    case SharingService::Kind::other:
        break;
    }
    // Reached only for Kind::other; an empty title gives an empty label.
    return service->title;
}

} // namespace tessaly
