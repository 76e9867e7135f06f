/*
 * Puts two cloud users on one container folder so that tests can drive a SharedSyncEngine against
 * stored records. Alice's service uploads and shares screenshots, bob's service accepts them, and
 * the engine runs on bob's service over an in-memory database. The probe feeds events straight
 * into the engine's handlers through its own executor, while settle polls snapshots until a
 * condition holds. Services, clock and database must outlive the engine, which is given a plain
 * pointer to bob's service.
 */
#pragma once

#include "Core/ManualClock.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/ContainerCloudService.h"
#include "Sharing/SharedSyncEngine.h"
#include "Sync/ScreenshotRecordBuilder.h"
#include "Sync/SyncMerge.h"

#include "tests/support/TaskWait.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace tessaly {

struct SharingProbeTag;

// The engine's inner steps, for tests that feed it what the cloud would report.
template<>
struct SharedSyncEngineTestProbe<SharingProbeTag> {
    static QCoro::Task<std::optional<SharedUpsertItem>> prepare(SharedSyncEngine &e, CloudRecord record)
    {
        // Runs through the engine's own executor, like the other probe calls. The engine is
        // captured by reference and must outlive the task; the record is copied.
        return e.m_executor.run([&e, record]() -> QCoro::Task<std::optional<SharedUpsertItem>> {
            auto preparing = e.prepareItem(record, std::nullopt);
            co_return co_await preparing;
        });
    }
    static QCoro::Task<> reportSent(
        SharedSyncEngine &e, std::vector<CloudSyncEvents::FailedRecordSave> failed)
    {
        return e.m_executor.run([&e, failed]() -> QCoro::Task<> {
            // Fills in the failed saves and nothing else, so those are what the handler has to
            // work on.
            CloudSyncEvents::SentRecordZoneChanges sent;
            sent.failedRecordSaves = failed;
            auto handling = e.handleSentRecordZoneChanges(sent, e.m_engine.get());
            co_await handling;
        });
    }
    static QCoro::Task<> reportAccountChange(SharedSyncEngine &e, CloudSyncEvents::AccountChange change)
    {
        return e.m_executor.run([&e, change]() -> QCoro::Task<> {
            // Goes through handleEvent rather than a specific handler, so the engine's dispatch is
            // exercised too.
            CloudSyncEvent event { e.m_engine.get(), change };
            auto handling = e.handleEvent(event);
            co_await handling;
        });
    }
    static QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> askBatch(SharedSyncEngine &e)
    {
        return e.m_executor.run([&e]() -> QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> {
            auto building = e.nextBatchNow(CloudSyncContext {}, e.m_engine.get());
            co_return co_await building;
        });
    }
};

namespace test {

const QString kAlice = QStringLiteral("alice");
// The same string signs bob in, is stored as the engine's known user and names the share's
// participant; these must agree.
const QString kBob = QStringLiteral("bob");

// Two people on one embedded container: alice owns screenshots and shares them, bob runs the
// shared engine over his own library (an in-memory database) with a manual clock.
class SharingFixture {
public:
    SharingFixture()
        : database(AppDatabase::inMemory(clock))
    {
        // QSettings outlives the fixture, so state or permissions saved by an earlier test would
        // otherwise reach this engine.
        QSettings settings;
        settings.remove(SharedSyncEngine::stateKey());
        settings.remove(SharedSyncEngine::permissionsKey());
        // The engine already knows bob: its first start is no account change.
        settings.setValue(SharedSyncEngine::userKey(), kBob);
        alice = serviceFor(kAlice);
        bob = serviceFor(kBob);
        // Built after the services and settings: it takes a plain pointer to bob's service, and
        // the stored user has to be in place first.
        engine = std::make_unique<SharedSyncEngine>(
            SharedSyncEngine::Dependencies { database, bob.get(), clock, false });
        EXPECT_TRUE(wait(alice->privateDatabase().saveZone(aliceZone())).ok());
    }
    // Drops the engine before the service, clock and database it works with, whatever order the
    // members are declared in.
    ~SharingFixture() { engine.reset(); }

    static CloudZoneID aliceZone() { return CloudZoneID { QStringLiteral("Screenshots") }; }

    std::unique_ptr<ContainerCloudService> serviceFor(const QString &user)
    {
        // Each user opens a separate container object on the same path; the common folder is what
        // lets bob see alice's records.
        auto opened = CloudContainer::open(dir.path() + QStringLiteral("/container"));
        if (!opened)
            qFatal("cannot open the test container: %s", qPrintable(opened.error().message));
        // The service is built on a reference to this container. Holding it by unique_ptr keeps
        // its address fixed when the vector grows for the next user.
        containers.push_back(std::move(opened).value());
        auto service = std::make_unique<ContainerCloudService>(*containers.back(), clock);
        service->setSignedInUser(user);
        return service;
    }

    // A picture file of its own bytes (the colour makes the digest differ).
    QString picture(const QString &name, QRgb colour)
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(name);
        // Qt picks the format from the file suffix, so aliceShot gets a JPEG thumbnail and a PNG
        // original from the same colour.
        image.save(path);
        return path;
    }

    // Alice's screenshot row, as her library would hold it, with a thumbnail and an original.
    Screenshot aliceShot(
        QRgb colour, std::optional<QUuid> id = std::nullopt, std::optional<QByteArray> sha = std::nullopt)
    {
        Screenshot shot(id.value_or(QUuid::createUuid()));
        shot.createdAt = clock.now().addSecs(-600);
        shot.width = 64;
        shot.height = 48;
        shot.thumbnailPath = picture(uuidText(shot.id()) + QStringLiteral("-a.jpg"), colour);
        shot.originalPath = picture(uuidText(shot.id()) + QStringLiteral("-a.png"), colour);
        QFile original(*shot.originalPath);
        original.open(QIODevice::ReadOnly);
        // By default the digest of the original's bytes on disk; passing sha gives a row whose
        // digest need not match its file.
        shot.sha256 = sha.value_or(QCryptographicHash::hash(original.readAll(), QCryptographicHash::Sha256));
        return shot;
    }

    // Saves the shot's record in alice's zone and shares it with bob, who accepts.
    CloudShare shareWithBob(const Screenshot &shot, CloudSharePermission permission, QString recordType = {})
    {
        CloudRecord record = makeRecord(shot, aliceZone(), true, std::nullopt, std::nullopt, 0);
        if (!recordType.isEmpty()) {
            // The type is given at construction, so a new record with the same id takes over every
            // value. This lets a test share a record of a different type.
            CloudRecord retyped(recordType, record.recordID());
            for (const QString &key : record.allKeys())
                retyped.setValue(key, *record.value(key));
            record = retyped;
        }
        CloudModifyRequest request;
        request.recordsToSave = { record };
        const auto saved = wait(alice->privateDatabase().modifyRecords(request));
        EXPECT_TRUE(saved.ok());
        auto created = wait(alice->privateDatabase().createShare(
            record.recordID(), QStringLiteral("Tessaly Screenshot"), CloudSharePermission::none));
        EXPECT_TRUE(created.ok()) << created.error().description().toStdString();
        CloudShare share = created.value();
        // The share is created with permission none; bob gets his through this entry, which is
        // saved before he looks up the url and accepts.
        share.participants.push_back(
            { kBob, CloudParticipantRole::privateUser, permission, CloudParticipantAcceptance::pending });
        auto invited = wait(alice->privateDatabase().saveShare(share));
        EXPECT_TRUE(invited.ok()) << invited.error().description().toStdString();
        auto metadata = wait(bob->fetchShareMetadata(invited.value().url));
        EXPECT_TRUE(metadata.ok()) << metadata.error().description().toStdString();
        auto accepted = wait(bob->acceptShare(metadata.value()));
        EXPECT_TRUE(accepted.ok()) << accepted.error().description().toStdString();
        return invited.value();
    }

    void insert(const Screenshot &shot)
    {
        wait(database->dbWriter().write([shot](SqlConnection &db) { ScreenshotRow::insert(db, shot); }));
    }
    std::vector<Screenshot> rows()
    {
        return wait(database->dbWriter().read([](SqlConnection &db) {
            auto statement
                = db.query(QStringLiteral("SELECT %1 FROM screenshot").arg(ScreenshotRow::selectList()));
            return ScreenshotRow::fetchAll(statement);
        }));
    }
    std::optional<Screenshot> row(const QUuid &id)
    {
        for (Screenshot &shot : rows()) {
            if (shot.id() == id)
                return shot;
        }
        return std::nullopt;
    }
    CloudRecord aliceRecord(const QUuid &id)
    {
        auto fetched
            = wait(alice->privateDatabase().fetchRecord(CloudRecordID { uuidText(id), aliceZone() }));
        EXPECT_TRUE(fetched.ok());
        return fetched.ok() ? fetched.value() : CloudRecord();
    }
    SharedSyncEngine::Snapshot snapshot() { return wait(engine->snapshot()); }
    // Lets the engine's thread take what the clock handed it, until `done` holds (bounded).
    bool settle(const std::function<bool(const SharedSyncEngine::Snapshot &)> &done)
    {
        // Each round is a full wait on the engine's snapshot, with no sleep and no clock change:
        // work due later needs the clock moved before the call. After 200 rounds the result is
        // false, so callers should check it.
        for (int i = 0; i < 200; ++i) {
            if (done(snapshot()))
                return true;
        }
        return false;
    }

    // First member, so it is destroyed last and the folder outlives the containers opened in it.
    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<AppDatabase> database;
    std::vector<std::unique_ptr<CloudContainer>> containers;
    std::unique_ptr<ContainerCloudService> alice;
    std::unique_ptr<ContainerCloudService> bob;
    std::unique_ptr<SharedSyncEngine> engine;
};

} // namespace test
} // namespace tessaly
