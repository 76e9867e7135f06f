#pragma once

#include "CloudConfig/CloudConfig.h"
#include "Core/ManualClock.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/ContainerCloudService.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Platform/Cloud/CloudSyncEngineState.h"
#include "Sync/DelegateBridge.h"
#include "Sync/SyncEngine.h"

#include "tests/support/TaskWait.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace tessaly {
namespace test {
struct HarnessTag;
}

// The harness's own way in: a cloud engine attached without start().
template<>
struct SyncEngineTestProbe<test::HarnessTag> {
    // What the engine reported about uploads, collected by recordUploadCallbacks().
    struct UploadCalls {
        std::vector<int64_t> completed;
        std::vector<int64_t> failed;
        std::vector<int64_t> terminal;
        int rowCommits = 0;
    };
    // Collects the engine's upload reports into `calls` (which must outlive the engine's use).
    static void recordUploadCallbacks(SyncEngine &e, UploadCalls &calls)
    {
        test::wait(e.executor().run([&e, &calls] {
            const auto into = [](std::vector<int64_t> &list) {
                return [&list](int64_t n) -> QCoro::Task<> {
                    list.push_back(n);
                    co_return;
                };
            };
            e.m_callbacks.onUploadCompleted = into(calls.completed);
            e.m_callbacks.onUploadFailed = into(calls.failed);
            e.m_callbacks.onUploadTerminallyFailed = into(calls.terminal);
            e.m_callbacks.onRowCommitted = [&calls] { ++calls.rowCommits; };
        }));
    }

    static void attachCloudEngine(SyncEngine &e, CloudService &service, Clock &clock,
        std::optional<QByteArray> state, bool automaticallySync)
    {
        auto attach = e.executor().run([&e, &service, &clock, state, automaticallySync] {
            CloudSyncEngine::Configuration configuration { service.privateDatabase(), state,
                *e.m_delegateBridge, clock, &service, automaticallySync };
            configuration.overlapSends = true; // as the start makes it
            e.m_engine = std::make_unique<CloudSyncEngine>(configuration);
        });
        test::wait(attach);
    }
};

namespace test {

// A sync engine over real parts: an in-memory library database, an embedded cloud container in a
// temporary folder with "alice" signed in, a manual clock, and the pending-deletes file in the
// temporary folder. The container is installed as the program's cloud (CloudConfig) for the
// harness's life.
//
// Tests reach the engine's private state through their own specialisation of
// SyncEngineTestProbe<Tag> (a friend of SyncEngine), one tag per test file:
//
//     struct SendTag;
//     template<> struct tessaly::SyncEngineTestProbe<SendTag> {
//         static QCoro::Task<int> failures(SyncEngine &e)
//         { return e.executor().run([&e] { return e.m_consecutiveSendFailures; }); }
//     };
class SyncEngineHarness {
public:
    explicit SyncEngineHarness(const QString &user = QStringLiteral("alice"))
        : database(AppDatabase::inMemory(clock))
    {
        auto opened = CloudContainer::open(dir.path() + QStringLiteral("/container"));
        if (!opened)
            qFatal("cannot open the test container: %s", qPrintable(opened.error().message));
        container = std::move(opened).value();
        service = std::make_unique<ContainerCloudService>(*container, clock);
        service->setSignedInUser(user);
        CloudConfig::setContainer(service.get(), &clock);
        engine = std::make_unique<SyncEngine>(dependencies());
    }
    ~SyncEngineHarness()
    {
        engine.reset();
        CloudConfig::setContainer(nullptr, nullptr);
    }

    SyncEngine::Dependencies dependencies()
    {
        SyncEngine::Dependencies deps { database, service.get(), clock };
        deps.pendingDeletesPath = pendingDeletesPath();
        deps.automaticallySync = false;
        return deps;
    }
    // A cloud engine over the private database as the start would make it, for tests of one
    // area without the start (its events reach the engine through the delegate bridge). Without
    // a state it is an engine that already synced for the signed-in account, so attaching it
    // starts no account change (whose handling would re-pend every row under the test).
    void attachCloudEngine(std::optional<QByteArray> state = {}, bool automaticallySync = false)
    {
        if (!state) {
            CloudSyncEngineState synced;
            synced.setAccount(service->signedInUser());
            state = synced.serialize();
        }
        SyncEngineTestProbe<HarnessTag>::attachCloudEngine(*engine, *service, clock, state, automaticallySync);
    }
    // A cloud engine that never synced: it announces the signed-in account as a sign-in.
    void attachFreshCloudEngine(bool automaticallySync = false)
    {
        SyncEngineTestProbe<HarnessTag>::attachCloudEngine(*engine, *service, clock, std::nullopt, automaticallySync);
    }
    QString pendingDeletesPath() const { return dir.path() + QStringLiteral("/pending-cloud-deletes.json"); }

    // A second library instance on the same container (another machine of the same user, or
    // another user): its own service and container handle.
    std::unique_ptr<ContainerCloudService> otherService(const QString &user)
    {
        auto opened = CloudContainer::open(dir.path() + QStringLiteral("/container"));
        if (!opened)
            qFatal("cannot open the test container: %s", qPrintable(opened.error().message));
        otherContainers.push_back(std::move(opened).value());
        auto other = std::make_unique<ContainerCloudService>(*otherContainers.back(), clock);
        other->setSignedInUser(user);
        return other;
    }

    // Inserts rows (newest first by createdAt when made by makeShots()).
    void insert(const std::vector<Screenshot> &shots)
    {
        auto write = database->dbWriter().write([shots](SqlConnection &db) {
            for (const Screenshot &shot : shots)
                ScreenshotRow::insert(db, shot);
        });
        wait(write);
    }
    // n pending rows, one minute apart, the first the newest.
    std::vector<Screenshot> makeShots(int n) const
    {
        std::vector<Screenshot> shots;
        for (int i = 0; i < n; ++i) {
            Screenshot shot(QUuid::createUuid());
            shot.createdAt = clock.now().addSecs(-60 * i);
            shot.sha256 = QByteArray(32, char(i));
            shot.width = 100;
            shot.height = 80;
            shots.push_back(shot);
        }
        return shots;
    }

    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<AppDatabase> database;
    std::unique_ptr<CloudContainer> container;
    std::unique_ptr<ContainerCloudService> service;
    std::vector<std::unique_ptr<CloudContainer>> otherContainers;
    std::unique_ptr<SyncEngine> engine;
};

} // namespace test
} // namespace tessaly
