#include "tests/Cloud/EmbeddedCloudBackend.h"

#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/ContainerCloudService.h"

#include "Core/ManualClock.h"

#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// One library instance on the container folder: its own container (writer) and service.
struct Instance {
    Instance(const QString &folder, const QString &user, ManualClock &clock)
        : container(std::move(CloudContainer::open(folder)).value())
        , service(*container, clock)
    {
        service.setSignedInUser(user);
        QObject::connect(&service, &CloudService::remoteChangeNoticed, [this](CloudDatabaseScope scope) {
            (scope == CloudDatabaseScope::privateScope ? privatePushes : sharedPushes)++;
        });
        QObject::connect(container.get(), &CloudContainer::changeNoticed, [this] { ++notices; });
    }

    // Lets the instance finish reading the change log for every notice it had so far: its reads
    // run in order on its record thread, so a later call's answer comes after theirs.
    void settle() { (void)wait(service.privateDatabase().fetchAllZones()); }
    // Reads the change log once more now, as a notice would make it, and lets the read finish:
    // afterwards every write committed before the call has been heard of.
    void catchUp()
    {
        Q_EMIT container->changeNoticed();
        settle();
    }

    std::unique_ptr<CloudContainer> container;
    ContainerCloudService service;
    int privatePushes = 0;
    int sharedPushes = 0;
    int notices = 0;
};

TEST(ContainerPushes, OtherInstancesHearOfAWritePerScopeAndTheWriterNever)
{
    EmbeddedCloudBackend backend;
    const QString alice = QStringLiteral("alice");
    const QString bob = QStringLiteral("bob");
    ManualClock clock;
    // Made before the zone and the participant exist, as instances started earlier would be.
    Instance writer(backend.folder(), alice, clock);
    Instance otherMachine(backend.folder(), alice, clock);
    Instance participant(backend.folder(), bob, clock);
    Instance stranger(backend.folder(), QStringLiteral("carol"), clock);
    // Each has taken its starting point in the change log (what came before is not news).
    for (Instance *instance : { &writer, &otherMachine, &participant, &stranger })
        instance->settle();

    const int writerNoticesBeforeZone = writer.notices;
    ASSERT_TRUE(
        wait(writer.service.privateDatabase().saveZone(CloudZoneID { QStringLiteral("Screenshots") })).ok());
    ASSERT_TRUE(processEventsUntil(
        [&] { return otherMachine.privatePushes == 1 && writer.notices > writerNoticesBeforeZone; },
        eventDeadlineMs));
    writer.settle();
    EXPECT_EQ(writer.privatePushes + writer.sharedPushes, 0) << "the writer never hears of its own writes";
    // Bob joins through a share of a record in alice's zone; what the share's own writes push is
    // not the subject here.
    CloudRecord root(QStringLiteral("Screenshot"),
        CloudRecordID { QStringLiteral("root"), CloudZoneID { QStringLiteral("Screenshots") } });
    root.setValue(QStringLiteral("width"), int64_t(1));
    CloudModifyRequest rootSave;
    rootSave.recordsToSave = { root };
    ASSERT_TRUE(wait(writer.service.privateDatabase().modifyRecords(rootSave)).ok());
    shareWith(backend, alice, QStringLiteral("Screenshots"), QStringLiteral("root"),
        { { bob, CloudSharePermission::readOnly } });
    for (Instance *instance : { &writer, &otherMachine, &participant, &stranger })
        instance->catchUp();
    const int privateBefore = otherMachine.privatePushes;
    const int sharedBefore = participant.sharedPushes;
    const int strangerBefore = stranger.privatePushes + stranger.sharedPushes;

    CloudRecord record(QStringLiteral("Screenshot"),
        CloudRecordID { QStringLiteral("A"), CloudZoneID { QStringLiteral("Screenshots") } });
    record.setValue(QStringLiteral("width"), int64_t(1));
    CloudModifyRequest request;
    request.recordsToSave = { record };
    ASSERT_TRUE(wait(writer.service.privateDatabase().modifyRecords(request)).ok());

    ASSERT_TRUE(processEventsUntil(
        [&] {
            return otherMachine.privatePushes == privateBefore + 1
                && participant.sharedPushes == sharedBefore + 1;
        },
        eventDeadlineMs));
    for (Instance *instance : { &writer, &otherMachine, &participant, &stranger })
        instance->catchUp();
    EXPECT_EQ(otherMachine.privatePushes, privateBefore + 1);
    EXPECT_EQ(otherMachine.sharedPushes, 0);
    EXPECT_EQ(participant.privatePushes, 0);
    EXPECT_EQ(participant.sharedPushes, sharedBefore + 1);
    EXPECT_EQ(stranger.privatePushes + stranger.sharedPushes, strangerBefore);
    EXPECT_EQ(strangerBefore, 0);
}

// A participant who loses a zone hears of it, though the zone's changes are no longer theirs.
TEST(ContainerPushes, AParticipantHearsThatASharedZoneWasTakenAway)
{
    EmbeddedCloudBackend backend;
    const QString alice = QStringLiteral("alice");
    const QString bob = QStringLiteral("bob");
    ManualClock clock;
    Instance owner(backend.folder(), alice, clock);
    Instance participant(backend.folder(), bob, clock);
    for (Instance *instance : { &owner, &participant })
        instance->settle();
    const CloudZoneID zone { QStringLiteral("Screenshots") };
    ASSERT_TRUE(wait(owner.service.privateDatabase().saveZone(zone)).ok());
    CloudRecord root(QStringLiteral("Screenshot"), CloudRecordID { QStringLiteral("root"), zone });
    root.setValue(QStringLiteral("width"), int64_t(1));
    CloudModifyRequest rootSave;
    rootSave.recordsToSave = { root };
    ASSERT_TRUE(wait(owner.service.privateDatabase().modifyRecords(rootSave)).ok());
    const CloudShare share = shareWith(
        backend, alice, zone.zoneName, QStringLiteral("root"), { { bob, CloudSharePermission::readOnly } });
    participant.catchUp();
    const int before = participant.sharedPushes;
    ASSERT_TRUE(wait(owner.service.privateDatabase().deleteShare(share.shareID)).ok());
    ASSERT_TRUE(processEventsUntil([&] { return participant.sharedPushes > before; }, eventDeadlineMs));
    EXPECT_EQ(participant.privatePushes, 0);
}

} // namespace
