#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/CloudShare.h"

#include <QString>
#include <QUrl>

#include <vector>

struct sqlite3;

namespace tessaly {

enum class ZoneAccess { none, readOnly, readWrite, owner };

// Shares, participants and the zone access rule of the embedded container, as synchronous
// functions on a connection the caller owns (the record store's, on its own thread).
namespace ContainerShares {
// What `user` may do in the zone (owner name, zone name): owner for the zone's owner, readWrite/readOnly
// for an accepted participant of a share in that zone (or public permission after acceptance), else none.
ZoneAccess zoneAccess(sqlite3 *db, const QString &zoneOwner, const QString &zoneName, const QString &user);
// The share methods of CloudDatabase (private scope, `user` is the signed-in account) and of
// CloudService; each runs in its own transaction on db, writes the change log where records
// change, and answers the CloudError the interface documents.
CloudResult<CloudShare> createShare(sqlite3 *db, const QString &writer, const QString &user,
    const CloudRecordID &root, const QString &title, CloudSharePermission publicPermission);
CloudResult<CloudShare> saveShare(
    sqlite3 *db, const QString &writer, const QString &user, const CloudShare &share);
CloudResult<void> deleteShare(
    sqlite3 *db, const QString &writer, const QString &user, const CloudRecordID &shareID);
CloudResult<CloudShare> fetchShare(sqlite3 *db, const QString &user, const CloudRecordID &shareID);
CloudResult<CloudShareMetadata> fetchShareMetadata(sqlite3 *db, const QString &user, const QUrl &url);
CloudResult<CloudShare> acceptShare(
    sqlite3 *db, const QString &writer, const QString &user, const CloudShareMetadata &metadata);
// Zones shared with `user` and accepted (the shared database's zones).
std::vector<CloudZoneID> sharedZones(sqlite3 *db, const QString &user);
} // namespace ContainerShares

} // namespace tessaly
