/*
 * Opens the record thread's SQLite connection on the first call that needs it and builds the store
 * on it, and starts taking in the files of long-lived modifies on separate pools. Both sides share
 * one counter, handed to the store in open(), so that its sweep can tell when files are held ahead
 * of their turn.
 */
#include "Platform/Cloud/ContainerRecordThread.h"

#include "Platform/Cloud/CloudModifyRules.h"
#include "Platform/Sqlite/SqliteLibrary.h"

#include <QFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <sqlite3.h>

namespace tessaly {

namespace {

// As many syncs of files taken in ahead waiting for the disk at once as the record thread's own.
constexpr int kAheadSyncsInFlight = 64;

} // namespace

ContainerRecordThread::ContainerRecordThread(QString containerFolder, QString databasePath, QString writerId,
    Clock &clock, ContainerLimits limits, std::function<void()> committed)
    : m_databasePath(std::move(databasePath))
    , m_writerId(std::move(writerId))
    , m_clock(clock)
    , m_limits(limits)
    , m_committed(std::move(committed))
    , m_files(std::move(containerFolder), limits.maxAssetBytes)
{
    // At least four threads even with fewer cores: 2 cores give 4, 12 cores give 12.
    m_aheadFiles.setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
    m_aheadSyncs.setMaxThreadCount(kAheadSyncsInFlight);
}

std::shared_ptr<ContainerRecordStore::StagedAhead> ContainerRecordThread::stageAhead(
    const ContainerCaller &caller, CloudModifyRequest &request)
{
    if (caller.user.isEmpty() || !CloudModifyRules::checkRequest(request, m_limits)
        || !ContainerRecordStore::canStageAhead(request))
        return nullptr;
    auto staged = std::make_shared<ContainerRecordStore::StagedAhead>();
    staged->request = std::move(request);
    staged->syncs = std::make_unique<ContainerAssetFiles::Syncs>(&m_aheadSyncs, kAheadSyncsInFlight);
    staged->held = m_stagedAhead;
    // Counted before the task starts, so that no file of this staging exists while the counter
    // still leaves it out.
    ++*m_stagedAhead;
    // The task holds the staging by a plain pointer: its owner waits for `done` before it goes.
    ContainerRecordStore::StagedAhead *into = staged.get();
    staged->done = QtConcurrent::run(&m_aheadDriver,
        [into, files = &m_files, pool = &m_aheadFiles] { ContainerRecordStore::stageAhead(*into, *files, *pool); });
    return staged;
}

ContainerRecordThread::~ContainerRecordThread() = default;

ContainerRecordThread::Connection::~Connection()
{
    // The store is declared after the connection and so goes first; SQLite refuses to close a
    // handle with unfinalized statements. A null handle is a no-op.
    sqlite3_close(db);
}

CloudResult<void> ContainerRecordThread::open()
{
    // run() calls this before each job. A failed attempt leaves m_store null, so the next call
    // tries again.
    if (m_store)
        return {};
    // The container opened (and migrated) the database already; this connection only joins it.
    prepareSqliteLibrary();
    const int rc = sqlite3_open_v2(QFile::encodeName(m_databasePath).constData(), &m_connection.db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errstr(rc));
        // SQLite usually gives out a handle even when opening fails, so it is closed here; the
        // null keeps the destructor from closing it twice.
        sqlite3_close(m_connection.db);
        m_connection.db = nullptr;
        return CloudError::make(
            CloudErrorCode::badDatabase, QStringLiteral("cannot open the cloud container: %1").arg(message));
    }
    // Waits up to 10 seconds for another connection's lock before answering busy.
    sqlite3_busy_timeout(m_connection.db, 10000);
    m_store = std::make_unique<ContainerRecordStore>(m_connection.db, m_writerId, m_files, m_clock, m_limits);
    m_store->setCommittedHandler(m_committed);
    m_store->setStagedAheadCount(m_stagedAhead);
    return {};
}

} // namespace tessaly
