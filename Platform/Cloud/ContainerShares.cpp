#include "Platform/Cloud/ContainerShares.h"

#include "Platform/Cloud/CloudStatement.h"

namespace tessaly::ContainerShares {

// Sharing is not offered by this build: the zone rule knows owners and accepted participants,
// every share call answers that the service is unavailable.

namespace {

CloudError unavailable()
{
    return CloudError::make(CloudErrorCode::serviceUnavailable, QStringLiteral("sharing is not available"));
}

} // namespace

ZoneAccess zoneAccess(sqlite3 *db, const QString &zoneOwner, const QString &zoneName, const QString &user)
{
    if (!user.isEmpty() && zoneOwner == user)
        return ZoneAccess::owner;
    CloudStatement statement(db,
        "SELECT MAX(p.permission) FROM participants p JOIN zones z ON z.id = p.zone"
        " WHERE z.owner = ?1 AND z.name = ?2 AND p.user = ?3 AND p.acceptance = ?4");
    statement.bind(1, zoneOwner);
    statement.bind(2, zoneName);
    statement.bind(3, user);
    statement.bind(4, int64_t(CloudParticipantAcceptance::accepted));
    if (!statement.step() || statement.isNull(0))
        return ZoneAccess::none;
    switch (CloudSharePermission(statement.int64(0))) {
    case CloudSharePermission::readWrite:
        return ZoneAccess::readWrite;
    case CloudSharePermission::readOnly:
        return ZoneAccess::readOnly;
    default:
        return ZoneAccess::none;
    }
}

CloudResult<CloudShare> createShare(
    sqlite3 *, const QString &, const QString &, const CloudRecordID &, const QString &, CloudSharePermission)
{
    return unavailable();
}

CloudResult<CloudShare> saveShare(sqlite3 *, const QString &, const QString &, const CloudShare &)
{
    return unavailable();
}

CloudResult<void> deleteShare(sqlite3 *, const QString &, const QString &, const CloudRecordID &)
{
    return unavailable();
}

CloudResult<CloudShare> fetchShare(sqlite3 *, const QString &, const CloudRecordID &)
{
    return unavailable();
}

CloudResult<CloudShareMetadata> fetchShareMetadata(sqlite3 *, const QString &, const QUrl &)
{
    return unavailable();
}

CloudResult<CloudShare> acceptShare(sqlite3 *, const QString &, const QString &, const CloudShareMetadata &)
{
    return unavailable();
}

std::vector<CloudZoneID> sharedZones(sqlite3 *db, const QString &user)
{
    CloudStatement statement(db,
        "SELECT DISTINCT z.name, z.owner FROM participants p JOIN zones z ON z.id = p.zone"
        " WHERE p.user = ?1 AND p.acceptance = ?2 AND z.owner <> ?1 AND z.deleted = 0 ORDER BY z.owner, "
        "z.name");
    statement.bind(1, user);
    statement.bind(2, int64_t(CloudParticipantAcceptance::accepted));
    std::vector<CloudZoneID> zones;
    while (statement.step())
        zones.push_back(CloudZoneID { statement.text(0), statement.text(1) });
    return zones;
}

} // namespace tessaly::ContainerShares
