#include "Platform/Cloud/ContainerRecordThread.h"

#include "Platform/Sqlite/SqliteLibrary.h"

#include <QFile>

#include <sqlite3.h>

namespace tessaly {

ContainerRecordThread::ContainerRecordThread(QString containerFolder, QString databasePath, QString writerId,
    Clock &clock, ContainerLimits limits, std::function<void()> committed)
    : m_databasePath(std::move(databasePath))
    , m_writerId(std::move(writerId))
    , m_clock(clock)
    , m_limits(limits)
    , m_committed(std::move(committed))
    , m_files(std::move(containerFolder), limits.maxAssetBytes)
{
}

ContainerRecordThread::~ContainerRecordThread() = default;

ContainerRecordThread::Connection::~Connection()
{
    sqlite3_close(db);
}

CloudResult<void> ContainerRecordThread::open()
{
    if (m_store)
        return {};
    // The container opened (and migrated) the database already; this connection only joins it.
    prepareSqliteLibrary();
    const int rc = sqlite3_open_v2(QFile::encodeName(m_databasePath).constData(), &m_connection.db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(m_connection.db);
        m_connection.db = nullptr;
        return CloudError::make(
            CloudErrorCode::badDatabase, QStringLiteral("cannot open the cloud container: %1").arg(message));
    }
    sqlite3_busy_timeout(m_connection.db, 10000);
    m_store = std::make_unique<ContainerRecordStore>(m_connection.db, m_writerId, m_files, m_clock, m_limits);
    m_store->setCommittedHandler(m_committed);
    return {};
}

} // namespace tessaly
