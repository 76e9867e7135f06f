#pragma once

#include <QString>

#include <optional>

namespace tessaly {

// A destination the user picked in a share menu: one of the desktop's well-known ways to send
// (an e-mail composer, a messaging app, a nearby-device transfer) or any other service,
// which is known by the title the menu showed.
struct SharingService {
    enum class Kind { composeEmail, composeMessage, nearbyTransfer, other };
    Kind kind = Kind::other;
    QString title;

    friend bool operator==(const SharingService &, const SharingService &) = default;
};

// The destination share analytics record: "other" when nothing was picked, "mail", "messages"
// or "airdrop" for the well-known kinds, else the service's own title.
QString shareDestinationLabel(const std::optional<SharingService> &service);

} // namespace tessaly
