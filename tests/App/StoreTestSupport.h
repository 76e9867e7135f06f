#pragma once

// Shared fixture of the library store tests: a migrated library database in a temporary folder,
// the manual clock, settings over a temporary file, the sync activity state, recording stand-ins
// for the services of later subsystems, and the store over all of them.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "../Persistence/SqlTestSupport.h"
#include "Core/ManualClock.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Sync/SyncActivityReporter.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/FreeSpaceProbe.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/Store/StoreServices.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace tessaly::test {

// Records what the store donates to and deletes from the system search index.
class RecordingSearchIndex : public SearchIndex {
public:
    void donate(std::vector<SearchIndexDonation> donations) override
    {
        for (auto &donation : donations)
            donated.push_back(std::move(donation));
    }
    void deleteIdentifiers(QStringList identifiers) override { deleted.append(identifiers); }
    QCoro::Task<> deleteAllAwaitingCompletion() override
    {
        ++deleteAllCount;
        co_return;
    }
    QCoro::Task<QStringList> identifiers() override { co_return held; }

    std::vector<SearchIndexDonation> donated;
    QStringList deleted;
    // What identifiers() answers.
    QStringList held;
    int deleteAllCount = 0;
};

// Counts the emissions of one signal while it lives.
class SignalCounter {
public:
    template<class Object, class Signal>
    SignalCounter(Object *object, Signal signal)
    {
        m_connection = QObject::connect(object, signal, object, [this] { ++m_count; });
    }
    ~SignalCounter() { QObject::disconnect(m_connection); }
    int count() const { return m_count; }

private:
    QMetaObject::Connection m_connection;
    int m_count = 0;
};

// Records the messages of the store's log category while it lives.
class StoreLogCapture {
public:
    StoreLogCapture()
    {
        instance() = this;
        m_previous = qInstallMessageHandler(&StoreLogCapture::handle);
    }
    ~StoreLogCapture()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    QStringList texts() const
    {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }
    QStringList messages() const { return texts(); }
    // Whether any message contains the text.
    bool contains(const QString &text) const
    {
        for (const QString &message : texts()) {
            if (message.contains(text))
                return true;
        }
        return false;
    }

private:
    static StoreLogCapture *&instance()
    {
        static StoreLogCapture *current = nullptr;
        return current;
    }
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        StoreLogCapture *capture = instance();
        if (!capture || !context.category
            || QLatin1String(context.category) != QLatin1String("halvrn7.tessaly.store"))
            return;
        QMutexLocker lock(&capture->m_mutex);
        capture->m_messages << message;
    }

    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_messages;
};

// A volume with plenty of room: the fixture's file store never evicts.
class PlentyOfFreeSpace : public FreeSpaceProbe {
public:
    std::optional<int64_t> availableBytes(const QString &) override { return int64_t(1) << 40; }
};

// A store over a real database in a temporary folder with the manual clock.
class StoreFixture {
public:
    StoreFixture()
    {
        m_settingsFile = std::make_unique<QSettings>(
            m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        settings = std::make_unique<AppSettings>(*m_settingsFile, nullptr, [] { return true; });
        library = std::make_unique<TempLibraryOnClock>(clock);
        files = std::make_unique<FileStore>(library->dir.filePath(QStringLiteral("thumbs")),
            library->dir.filePath(QStringLiteral("originals")), std::make_shared<PlentyOfFreeSpace>());
        makeStore();
    }
    // Ends quietly: the store goes first, then database reads still under way (observations the
    // test started last) are let finish before the database closes, so that no read completes
    // against a closed database after the test. File work the store handed to the thread pool
    // (trimmed files being deleted, ingests) ends before the file store goes.
    ~StoreFixture()
    {
        store.reset();
        if (files)
            wait(files->waitForBackgroundWork());
        if (!library)
            return;
        for (int i = 0; i < 3; ++i) {
            wait(library->database->dbWriter().read([](SqlConnection &c) {
                return c.fetchOne<int64_t>(QStringLiteral("SELECT 1")).value_or(0);
            }));
            QCoreApplication::processEvents();
        }
    }

    // Builds the store anew (for example after changing settings before construction).
    // `adjust` wires further services (a file store, an account status source, ...).
    void makeStore(const std::function<void(ScreenshotStore::Services &)> &adjust = {})
    {
        store.reset();
        ScreenshotStore::Services services = baseServices();
        if (adjust)
            adjust(services);
        store = std::make_unique<ScreenshotStore>(library->database, services);
    }

    // What every store of the fixture is built with: the settings, the manual clock, the
    // recording search index, the sync activity and the file store over the fixture's folder.
    ScreenshotStore::Services baseServices()
    {
        ScreenshotStore::Services services;
        services.settings = settings.get();
        services.clock = &clock;
        services.fileStore = files.get();
        services.spotlightIndex = &spotlight;
        services.syncActivity = &syncActivity;
        return services;
    }

    AppDatabase &db() { return *library->database; }
    void insert(const Screenshot &s)
    {
        wait(db().dbWriter().write([s](SqlConnection &c) { ScreenshotRow::insert(c, s); }));
    }
    template<class F>
    auto write(F f)
    {
        return wait(db().dbWriter().write(std::move(f)));
    }
    template<class F>
    auto read(F f)
    {
        return wait(db().dbWriter().read(std::move(f)));
    }
    int64_t count(const QString &sql)
    {
        return read([sql](SqlConnection &c) { return c.fetchOne<int64_t>(sql).value_or(-1); });
    }
    QString folder() const { return m_dir.path(); }

    struct TempLibraryOnClock {
        explicit TempLibraryOnClock(Clock &clock)
        {
            database = wait(AppDatabase::open(dir.filePath(QStringLiteral("tessaly.sqlite")), clock));
            database->migrate();
        }
        QTemporaryDir dir;
        std::shared_ptr<AppDatabase> database;
    };

    ManualClock clock;
    RecordingSearchIndex spotlight;
    SyncActivityReporter syncActivity;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<TempLibraryOnClock> library;
    std::unique_ptr<FileStore> files;
    std::unique_ptr<ScreenshotStore> store;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settingsFile;
};

} // namespace tessaly::test
