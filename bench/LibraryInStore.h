#pragma once

// A real library store over a temporary folder, filled with the rows a benchmark asks for, for
// benchmarks of windows and scans that read the store as the program does.

#include "Core/ManualClock.h"
#include "Persistence/AppDatabase.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/FreeSpaceProbe.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/support/TaskWait.h"

#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

namespace tessaly::bench {

// Runs the main thread's event loop for a while, so that what the store or a finished scan posted
// (layout, painting, thumbnails) belongs to the step before the one timed next.
inline void settle(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

class PlentyOfSpace : public FreeSpaceProbe {
public:
    std::optional<int64_t> availableBytes(const QString &) override { return int64_t(1) << 40; }
};

struct LibraryInStore {
    explicit LibraryInStore(std::vector<Screenshot> rows)
        : settingsFile(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat)
        , settings(settingsFile, nullptr, [] { return true; })
        , database(openDatabase(dir, clock))
        , files(dir.filePath(QStringLiteral("t")), dir.filePath(QStringLiteral("o")),
              std::make_shared<PlentyOfSpace>())
        , store(database, services())
    {
        test::wait(store.batchUpsert(std::move(rows)));
        // What the store hands the main thread after so large a write (its feed follows the
        // database) belongs to the filling, not to what is timed next.
        settle(std::chrono::seconds(3));
    }

    static std::shared_ptr<AppDatabase> openDatabase(const QTemporaryDir &dir, ManualClock &clock)
    {
        auto open = AppDatabase::open(dir.filePath(QStringLiteral("tessaly.sqlite")), clock);
        std::shared_ptr<AppDatabase> database = test::wait(open);
        database->migrate();
        return database;
    }
    ScreenshotStore::Services services()
    {
        ScreenshotStore::Services made;
        made.settings = &settings;
        made.clock = &clock;
        made.fileStore = &files;
        return made;
    }

    QTemporaryDir dir;
    ManualClock clock;
    QSettings settingsFile;
    AppSettings settings;
    std::shared_ptr<AppDatabase> database;
    FileStore files;
    ScreenshotStore store;
};

} // namespace tessaly::bench
