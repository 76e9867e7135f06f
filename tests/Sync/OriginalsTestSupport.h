#pragma once

#include "CloudConfig/CloudConfig.h"
#include "Core/ManualClock.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Sync/SyncEngine.h"
#include "Sync/SyncEngineOriginalsState.h"

#include "tests/support/ForwardingCloudService.h"
#include "tests/support/FaultInjectingCloudDatabase.h"
#include "tests/support/ScriptedCloudService.h"
#include "tests/support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <vector>

namespace tessaly {
namespace test {
struct OriginalsTag;
}

template<>
struct SyncEngineTestProbe<test::OriginalsTag> {
    static int fetchTasks(SyncEngine &e)
    {
        auto reading = e.executor().run([&e] { return int(e.m_fetchTasks.size()); });
        return test::wait(reading);
    }
    // Callers waiting on the running download of the record name.
    static int joinedCallers(SyncEngine &e, const QString &key)
    {
        auto reading = e.executor().run([&e, key] {
            const auto fetch = e.m_fetchTasks.value(key);
            return fetch ? int(fetch->done->waiters.size()) : -1;
        });
        return test::wait(reading);
    }
    static void startPathMonitor(SyncEngine &e)
    {
        auto starting = e.executor().run([&e] { e.startPrefetchPathMonitor(); });
        test::wait(starting);
    }
    static void schedulePrefetch(SyncEngine &e)
    {
        auto scheduling = e.executor().run([&e] { e.schedulePrefetchNewestOriginals(); });
        test::wait(scheduling);
    }
    static bool prefetchScheduled(SyncEngine &e)
    {
        auto reading = e.executor().run([&e] { return e.m_prefetchOriginalsScheduled; });
        return test::wait(reading);
    }
    // Schedules one pass and waits for its end.
    static void prefetchPass(SyncEngine &e)
    {
        schedulePrefetch(e);
        test::processEventsUntil([&e] { return !prefetchScheduled(e); });
    }
    static void restart(SyncEngine &e)
    {
        auto stopping = e.executor().run([&e] { ++e.m_startGeneration; });
        test::wait(stopping);
    }
    static void recoverStagedDownloads(SyncEngine &e)
    {
        auto running = e.executor().run([&e]() -> QCoro::Task<> {
            QCoro::Task<> recovering = e.recoverStagedDownloads();
            co_await recovering;
        });
        test::wait(running);
    }
    static void backfill(SyncEngine &e, std::shared_ptr<Clock::Handle::Token> cancel = {})
    {
        auto running = e.executor().run([&e, cancel]() -> QCoro::Task<> {
            QCoro::Task<> backfilling = e.backfillHiThumbs(cancel);
            co_await backfilling;
        });
        test::wait(running);
    }
};

namespace test {

// The scripted cloud, made before the forwarding base that passes calls to it.
struct ScriptedCloudHolder {
    explicit ScriptedCloudHolder(Clock &clock)
        : scripted(clock)
    {
    }
    ScriptedCloudService scripted;
};

// A cloud whose private database is an in-memory one behind a fault injector.
class FaultyCloudService final : private ScriptedCloudHolder, public ForwardingCloudService {
public:
    explicit FaultyCloudService(Clock &clock)
        : ScriptedCloudHolder(clock)
        , ForwardingCloudService(scripted)
        , faults(scripted.memoryPrivateDatabase(), clock)
    {
    }
    CloudDatabase &privateDatabase() override { return faults; }

    MemoryCloudDatabase &memory() { return scripted.memoryPrivateDatabase(); }

    using ScriptedCloudHolder::scripted;
    FaultInjectingCloudDatabase faults;
};

// What the engine reported through its callbacks, from any thread.
struct OriginalsReports {
    std::mutex mutex;
    std::vector<std::tuple<QUuid, QString, std::optional<QString>>> fetched;
    std::vector<int64_t> cacheSizes;
    int rowCommits = 0;

    SyncEngineCallbacks callbacks()
    {
        SyncEngineCallbacks c;
        c.onOriginalFetched = [this](QUuid id, QString path, std::optional<QString> hi) {
            std::lock_guard lock(mutex);
            fetched.emplace_back(id, path, hi);
        };
        c.onOriginalsCacheChanged = [this](int64_t size) {
            std::lock_guard lock(mutex);
            cacheSizes.push_back(size);
        };
        c.onRowCommitted = [this] {
            std::lock_guard lock(mutex);
            ++rowCommits;
        };
        return c;
    }
};

// An engine over an in-memory library and the faulty cloud, never started: the originals need
// only the cloud and the database.
class OriginalsFixture {
public:
    explicit OriginalsFixture(std::function<void(SyncEngine::Dependencies &)> adjust = {})
        : database(AppDatabase::inMemory(clock))
        , service(clock)
    {
        if (!wait(service.memory().saveZone(CloudConfig::screenshotsZoneID())).ok())
            qFatal("cannot make the zone");
        SyncEngine::Dependencies deps { database, &service, clock };
        deps.pendingDeletesPath = dir.path() + QStringLiteral("/pending-cloud-deletes.json");
        deps.automaticallySync = false;
        if (adjust)
            adjust(deps);
        engine = std::make_unique<SyncEngine>(std::move(deps));
        wait(engine->setCallbacks(reports.callbacks()));
        QDir().mkpath(AppFileLocations::originalsDirectory());
        QDir().mkpath(AppFileLocations::thumbsDirectory());
    }
    ~OriginalsFixture()
    {
        service.faults.releaseHeldCalls();
        engine.reset();
        for (const QString &path : made)
            QFile::remove(path);
    }

    // A small real PNG outside the library, as the cloud keeps an asset.
    QString assetFile(const QString &name, QColor color = Qt::darkCyan)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(color);
        const QString path = dir.filePath(name);
        image.save(path, "PNG");
        return path;
    }
    // A file the test puts into a library folder (removed at the end).
    QString libraryFile(const QString &path, const QByteArray &bytes = QByteArray("image"))
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        made.append(path);
        return path;
    }
    // Files the engine writes, by record name, removed at the end.
    void expectFilesOf(const QString &name)
    {
        made.append(AppFileLocations::originalsDirectory() + u'/' + name + QStringLiteral(".png"));
        made.append(AppFileLocations::thumbsDirectory() + u'/' + name + QStringLiteral("-hi.jpg"));
    }

    // A screenshot from another device: no original here, its original on the server.
    Screenshot remoteShot(int minutesAgo = 0)
    {
        Screenshot shot(QUuid::createUuid());
        shot.createdAt = clock.now().addSecs(-60 * minutesAgo);
        static int serial = 0;
        shot.sha256 = QByteArray(31, 's') + char(++serial);
        shot.width = 40;
        shot.height = 30;
        shot.syncState = Screenshot::SyncState::uploaded;
        shot.originalConfirmedOnServer = true;
        expectFilesOf(SyncEngine::recordName(shot.id()));
        return shot;
    }
    void insert(const std::vector<Screenshot> &shots)
    {
        auto writing = database->dbWriter().write([shots](SqlConnection &db) {
            for (const Screenshot &shot : shots)
                ScreenshotRow::insert(db, shot);
        });
        wait(writing);
    }
    std::optional<Screenshot> row(const QUuid &id)
    {
        auto reading = database->dbWriter().read([id](SqlConnection &db) -> std::optional<Screenshot> {
            SqlStatement statement = db.query(
                QStringLiteral("SELECT %1 FROM screenshot WHERE id = ?").arg(ScreenshotRow::selectList()), id);
            auto rows = ScreenshotRow::fetchAll(statement);
            if (rows.empty())
                return std::nullopt;
            return rows.front();
        });
        return wait(reading);
    }
    // The record of the screenshot on the server, with its original when `original` is set.
    void plantRecord(const QString &name, std::optional<QString> original)
    {
        CloudRecord record(QStringLiteral("Screenshot"), CloudRecordID { name, CloudConfig::screenshotsZoneID() });
        record.setValue(QStringLiteral("width"), int64_t(40));
        if (original)
            record.setValue(QStringLiteral("original"), CloudAsset { *original, {}, -1 });
        service.memory().plant(record);
    }
    int fetches() const { return service.faults.calls(CloudCall::fetchRecord); }

    // Runs the task to its end, moving the clock on by a second whenever the engine waits on
    // it; gives the result and how long the engine waited in all.
    template<class T>
    std::pair<T, std::chrono::seconds> runWithClock(QCoro::Task<T> task)
    {
        bool finished = false;
        std::optional<T> result;
        auto finishing = [&]() -> QCoro::Task<> {
            QCoro::Task<T> awaited = std::move(task);
            result = co_await awaited;
            finished = true;
        };
        QCoro::Task<> running = finishing();
        std::chrono::seconds waited { 0 };
        while (!finished) {
            processEventsUntil([&] { return finished || clock.pendingCount() > 0; });
            if (!finished && clock.pendingCount() > 0) {
                clock.advance(std::chrono::seconds(1));
                ++waited;
            }
        }
        return { std::move(*result), waited };
    }

    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<AppDatabase> database;
    FaultyCloudService service;
    OriginalsReports reports;
    std::unique_ptr<SyncEngine> engine;
    QStringList made;
};

} // namespace test
} // namespace tessaly
