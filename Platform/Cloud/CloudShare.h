#pragma once

#include "Platform/Cloud/CloudRecord.h"

#include <QString>
#include <QUrl>

#include <vector>

namespace tessaly {

enum class CloudSharePermission { none = 1, readOnly = 2, readWrite = 3 };
enum class CloudParticipantRole { owner = 1, privateUser = 3, publicUser = 4 };
enum class CloudParticipantAcceptance { pending = 1, accepted = 2, removed = 3 };

// One person on a share. userName is the account name the back-end knows the person by (a
// login of the cloud); lookup is how the owner named them when inviting.
struct CloudShareParticipant {
    QString userName;
    CloudParticipantRole role = CloudParticipantRole::privateUser;
    CloudSharePermission permission = CloudSharePermission::readOnly;
    CloudParticipantAcceptance acceptance = CloudParticipantAcceptance::pending;
    friend bool operator==(const CloudShareParticipant &, const CloudShareParticipant &) = default;
};

// A share of one root record (and the records that reference it). It lives in the owner's zone
// beside its root; url is how others find it.
struct CloudShare {
    CloudRecordID shareID;
    CloudRecordID rootRecordID;
    QString title;
    CloudSharePermission publicPermission = CloudSharePermission::none;
    std::vector<CloudShareParticipant> participants;
    QUrl url;
    QString recordChangeTag;
    // The owner's account name (the zone owner).
    QString ownerName;
};

// What a share's URL tells before accepting it.
struct CloudShareMetadata {
    CloudShare share;
    QString containerIdentifier;
    // The caller's place on the share: role, permission and acceptance.
    CloudShareParticipant participant;
};

} // namespace tessaly
