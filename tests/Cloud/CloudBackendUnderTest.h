#pragma once

#include "Platform/Cloud/CloudService.h"
#include "Platform/Cloud/CloudShare.h"

#include "tests/support/TaskWait.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::test {

// One cloud back-end as the conformance suite drives it: services signed in as named users on one
// shared cloud, and the few things a test sets up behind the interface's back.
class CloudBackendUnderTest {
public:
    virtual ~CloudBackendUnderTest() = default;

    // A service signed in as `user` (made on first use; the same one afterwards).
    virtual CloudService &as(const QString &user) = 0;
    // Moves the back-end's clock.
    virtual void advance(std::chrono::milliseconds by) = 0;
    // Drops tombstones and log rows up to the token's position.
    virtual void compactThrough(const QByteArray &token) = 0;
    // Removes assets past their grace period; how many files went.
    virtual int sweepAssets() = 0;
    // Overwrites a stored record's values with bytes no codec wrote.
    virtual void damageRecord(const QString &owner, const QString &zone, const QString &record) = 0;
};

// Shares the owner's record `rootName` (in the owner's zone `zoneName`) with each of `people`
// at their permission, and lets each accept through the share's URL, all through the interface
// as the program would. The share is made on first use and extended afterwards. Returns it.
inline CloudShare shareWith(CloudBackendUnderTest &backend, const QString &owner, const QString &zoneName,
    const QString &rootName, const std::vector<std::pair<QString, CloudSharePermission>> &people)
{
    CloudDatabase &owned = backend.as(owner).privateDatabase();
    const CloudRecordID root { rootName, CloudZoneID { zoneName } };
    auto created = wait(owned.createShare(root, QStringLiteral("Shared"), CloudSharePermission::none));
    std::optional<CloudShare> share;
    if (created.ok()) {
        share = created.value();
    } else {
        auto record = wait(owned.fetchRecord(root));
        if (!record.ok() || !record->shareReference())
            qFatal("shareWith: cannot share %s: %s", qPrintable(rootName),
                qPrintable(created.error().description()));
        auto fetched = wait(owned.fetchShare(*record->shareReference()));
        if (!fetched.ok())
            qFatal("shareWith: cannot read the share: %s", qPrintable(fetched.error().description()));
        share = fetched.value();
    }
    for (const auto &[user, permission] : people)
        share->participants.push_back(
            { user, CloudParticipantRole::privateUser, permission, CloudParticipantAcceptance::pending });
    auto saved = wait(owned.saveShare(*share));
    if (!saved.ok())
        qFatal("shareWith: cannot invite: %s", qPrintable(saved.error().description()));
    for (const auto &person : people) {
        CloudService &theirs = backend.as(person.first);
        auto metadata = wait(theirs.fetchShareMetadata(saved->url));
        if (!metadata.ok())
            qFatal("shareWith: the invitee cannot read the share: %s",
                qPrintable(metadata.error().description()));
        if (auto accepted = wait(theirs.acceptShare(metadata.value())); !accepted.ok())
            qFatal("shareWith: cannot accept: %s", qPrintable(accepted.error().description()));
    }
    return saved.value();
}

// The limits every back-end under test is made with, so the suite reaches them cheaply.
inline constexpr int kTestMaxRecordsPerModify = 5;
inline constexpr int64_t kTestMaxRequestBytes = 64 * 1024;
inline constexpr int64_t kTestMaxAssetBytes = 1024 * 1024;
inline constexpr std::chrono::milliseconds kTestAssetGrace = std::chrono::hours(1);

// A record type only the suite declares, besides the program's own: a note that may refer to
// another record (key "parent", a reference; key "title", a string). The program's types hold
// no reference, and the cascade of deleteSelf references needs one.
inline const QString kTestNoteType = QStringLiteral("ConformanceNote");

struct CloudBackendFactory {
    std::string name;
    std::function<std::unique_ptr<CloudBackendUnderTest>()> make;
};

inline void PrintTo(const CloudBackendFactory &factory, std::ostream *out)
{
    *out << factory.name;
}

} // namespace tessaly::test
