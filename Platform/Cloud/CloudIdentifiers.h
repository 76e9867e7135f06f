#pragma once

#include <QHashFunctions>
#include <QString>

namespace tessaly {

// The owner name that stands for whoever is signed in. A zone identifier built with it means
// "my zone"; a back-end resolves it to the signed-in account when the call reaches it, so an
// identifier stays valid across an account switch and never names another user by accident.
inline QString cloudCurrentUserOwnerName()
{
    return QStringLiteral("__defaultOwner__");
}

// A record zone: its name, unique per owner.
struct CloudZoneID {
    QString zoneName;
    QString ownerName = cloudCurrentUserOwnerName();

    bool isValid() const { return !zoneName.isEmpty() && !ownerName.isEmpty(); }
    friend bool operator==(const CloudZoneID &, const CloudZoneID &) = default;
};

inline size_t qHash(const CloudZoneID &zone, size_t seed = 0)
{
    return qHashMulti(seed, zone.zoneName, zone.ownerName);
}

// A record: its name, unique within its zone. Names are non-empty UTF-8 of at most 255 bytes
// without NUL; back-ends answer invalidArguments for any other.
struct CloudRecordID {
    QString recordName;
    CloudZoneID zoneID;

    friend bool operator==(const CloudRecordID &, const CloudRecordID &) = default;
};

inline size_t qHash(const CloudRecordID &id, size_t seed = 0)
{
    return qHashMulti(seed, id.recordName, id.zoneID);
}

// Which database of the signed-in user a call goes to: the private one (the user's own
// zones) or the shared one (zones other users shared with this user).
enum class CloudDatabaseScope { privateScope = 2, sharedScope = 3 };

} // namespace tessaly
