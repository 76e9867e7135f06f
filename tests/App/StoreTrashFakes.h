#pragma once

// Fakes of the trash-and-queries tests: analytics capture through a telemetry hub of the test's
// own, a cloud account status with a fixed answer, the wipe's neighbours recording their calls
// in one shared list, and helpers for rows with real files in a temporary library.

#include "../Telemetry/TelemetryTestSupport.h"
#include "FileStoreTestSupport.h"
#include "StoreTestSupport.h"

#include "Core/DateText.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/Store/LibraryWipeServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace tessaly::test {

// Routes the telemetry facade to a hub of its own with a recording analytics provider. What the
// provider sees is what the hub delivers: it sets "source" to the platform on every item and
// redacts identifiers, so those two properties cannot be checked here.
class AnalyticsCapture {
public:
    AnalyticsCapture()
    {
        installTelemetryForTesting(m_dir.path(), m_clock, m_kv, m_hub);
        TelemetryConsent::storeInstallID(
            QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"), m_clock.now());
        (void)m_hub->configure({ m_telemetry }, { m_analytics }, false);
        drain();
        m_analytics->events.clear();
        m_telemetry->calls.clear();
    }
    ~AnalyticsCapture() { uninstallTelemetryForTesting(m_hub); }

    static void drain()
    {
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // The properties of every event of the name, in order.
    QList<QMap<QString, QString>> events(const QString &name)
    {
        drain();
        QList<QMap<QString, QString>> found;
        for (const auto &[eventName, properties] : m_analytics->events) {
            if (eventName == name)
                found.append(properties);
        }
        return found;
    }
    // Error messages sent to the telemetry provider, with their properties.
    QStringList errorCalls()
    {
        drain();
        return m_telemetry->calls;
    }
    QMap<QString, QString> lastErrorProperties() { return m_telemetry->lastProperties; }

private:
    QTemporaryDir m_dir;
    ManualClock m_clock;
    std::shared_ptr<FakeKeyValueStore> m_kv;
    std::unique_ptr<TelemetryHub> m_hub;
    std::shared_ptr<RecordingTelemetryProvider> m_telemetry = std::make_shared<RecordingTelemetryProvider>();
    std::shared_ptr<RecordingAnalyticsProvider> m_analytics = std::make_shared<RecordingAnalyticsProvider>();
};

// Answers the account status at once with a fixed value (none plays a time-out).
class FixedAccountStatus : public CloudAccountStatusSource {
public:
    QCoro::Task<std::optional<CloudAccountStatus>> accountStatus(std::chrono::milliseconds timeout) override
    {
        ++calls;
        lastTimeout = timeout;
        co_return status;
    }
    std::optional<CloudAccountStatus> status;
    int calls = 0;
    std::chrono::milliseconds lastTimeout { 0 };
};

// A library folder of its own, a file store over it, and the store over both.
class StoreWithFiles {
public:
    explicit StoreWithFiles(CloudAccountStatusSource *accountStatus = nullptr)
        : files(AppFileLocations::thumbsDirectory(), AppFileLocations::originalsDirectory())
    {
        f.makeStore([&](ScreenshotStore::Services &services) {
            services.fileStore = &files;
            services.accountStatus = accountStatus;
        });
    }

    ScreenshotStore &store() { return *f.store; }

    // Inserts the row with an original and both thumbnails on disk.
    Screenshot insertWithFiles(Screenshot s)
    {
        const QString base = FileStore::baseFileName(s.createdAt, s.id());
        s.originalPath = files.originalsURL() + QStringLiteral("/") + base + QStringLiteral(".png");
        s.thumbnailPath = files.thumbsURL() + QStringLiteral("/") + base + QStringLiteral(".jpg");
        s.hiThumbPath = files.thumbsURL() + QStringLiteral("/") + base + QStringLiteral("-hi.jpg");
        for (const auto &path : { s.originalPath, s.thumbnailPath, s.hiThumbPath }) {
            QFile file(*path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("image");
        }
        f.insert(s);
        return s;
    }
    static bool hasFiles(const Screenshot &s)
    {
        return QFileInfo::exists(*s.originalPath) && QFileInfo::exists(*s.thumbnailPath)
            && QFileInfo::exists(*s.hiThumbPath);
    }
    static bool hasNoFiles(const Screenshot &s)
    {
        return !QFileInfo::exists(*s.originalPath) && !QFileInfo::exists(*s.thumbnailPath)
            && !QFileInfo::exists(*s.hiThumbPath);
    }
    bool rowExists(const Screenshot &s)
    {
        return f.count(
                   QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE id = '%1'").arg(uuidText(s.id())))
            == 1;
    }
    QString column(const Screenshot &s, const QString &name)
    {
        const QString id = uuidText(s.id());
        return f.read([id, name](SqlConnection &c) {
            return c
                .fetchOne<QString>(QStringLiteral("SELECT \"%1\" FROM screenshot WHERE id = ?").arg(name), id)
                .value_or(QStringLiteral("NULL"));
        });
    }

    TemporaryLibrary library; // before the fixture and the file store: they read its folders
    StoreFixture f;
    FileStore files;
};

// The order in which the wipe reached its neighbours.
using CallLog = std::vector<QString>;

class FakeSyncEngine : public SyncEngineControl {
public:
    explicit FakeSyncEngine(CallLog &log)
        : log(log)
    {
    }
    void stop() override { log.push_back(QStringLiteral("sync.stop")); }
    QCoro::Task<> resetSyncState() override
    {
        log.push_back(QStringLiteral("sync.reset"));
        if (failReset)
            throw std::runtime_error("reset refused");
        co_return;
    }
    QCoro::Task<> start() override
    {
        log.push_back(QStringLiteral("sync.start"));
        if (failStart)
            throw std::runtime_error("start refused");
        co_return;
    }
    CallLog &log;
    bool failReset = false;
    bool failStart = false;
};

class FakeSharedSyncEngine : public SharedSyncEngineControl {
public:
    explicit FakeSharedSyncEngine(CallLog &log)
        : log(log)
    {
    }
    void stop() override { log.push_back(QStringLiteral("shared.stop")); }
    void resetState() override { log.push_back(QStringLiteral("shared.reset")); }
    QCoro::Task<> start() override
    {
        log.push_back(QStringLiteral("shared.start"));
        co_return;
    }
    CallLog &log;
};

class FakeImportCoordinator : public ImportCoordinatorControl {
public:
    explicit FakeImportCoordinator(CallLog &log)
        : log(log)
    {
    }
    QCoro::Task<> stop() override
    {
        log.push_back(QStringLiteral("import.stop"));
        co_return;
    }
    QCoro::Task<> requestRestart() override
    {
        log.push_back(QStringLiteral("import.restart"));
        co_return;
    }
    CallLog &log;
};

class FakeVisionIndexer : public VisionIndexerControl {
public:
    explicit FakeVisionIndexer(CallLog &log)
        : log(log)
    {
    }
    void stop() override { log.push_back(QStringLiteral("indexer.stop")); }
    void invalidateQueuedWork() override { log.push_back(QStringLiteral("indexer.invalidate")); }
    void start() override { log.push_back(QStringLiteral("indexer.start")); }
    CallLog &log;
};

// Every other neighbour of the wipe in one object.
class FakeWipeNeighbours : public LibraryWipeServices::SyncLogFiles,
                           public LibraryWipeServices::WidgetSnapshot,
                           public LibraryWipeServices::SharedInbox,
                           public LibraryWipeServices::Notifications,
                           public LibraryWipeServices::SettingsDomain,
                           public LibraryWipeServices::CloudKeys {
public:
    FakeWipeNeighbours(CallLog &log, QSettings &defaults)
        : log(log)
        , defaults(defaults)
    {
    }
    void clearLogFiles() override { log.push_back(QStringLiteral("syncLog.clear")); }
    void wipe() override { log.push_back(QStringLiteral("widget.wipe")); }
    void purge() override
    {
        log.push_back(QStringLiteral("inbox.purge"));
        if (failPurge)
            throw std::runtime_error("inbox unreadable");
    }
    void removeAllDeliveredAndPending() override { log.push_back(QStringLiteral("notifications.remove")); }
    void removePersistentDomain() override
    {
        log.push_back(QStringLiteral("defaults.remove"));
        defaults.clear();
        defaults.sync();
    }
    void removeObject(const QString &key) override
    {
        log.push_back(QStringLiteral("kv.remove ") + key);
        keys.remove(key);
    }
    void synchronize() override { log.push_back(QStringLiteral("kv.synchronize")); }

    LibraryWipeServices services() { return { this, this, this, this, this, this }; }

    CallLog &log;
    QSettings &defaults;
    bool failPurge = false;
    QHash<QString, QVariant> keys { { QStringLiteral("import.screenshotCount"), 300 },
        { QStringLiteral("library.capConfirmed"), true } };
};

// Makes every later write of the column (or every delete) on the writer connection fail.
inline void failWrites(StoreFixture &f, const QString &event)
{
    f.write([event](SqlConnection &c) {
        c.execute(QStringLiteral("CREATE TEMP TRIGGER failing BEFORE %1 ON screenshot "
                                 "BEGIN SELECT RAISE(ABORT, 'simulated failure'); END")
                      .arg(event));
    });
}

inline void trashAt(StoreFixture &f, const Screenshot &s, const QDateTime &when)
{
    const QString id = uuidText(s.id());
    const QString date = databaseDateText(when);
    f.write([id, date](SqlConnection &c) {
        c.execute(QStringLiteral("UPDATE screenshot SET trashedAt = ? WHERE id = ?"), date, id);
    });
}

} // namespace tessaly::test
