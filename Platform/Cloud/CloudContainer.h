#pragma once

#include "Core/Result.h"

#include <QFileSystemWatcher>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

struct sqlite3;

namespace tessaly {

class CloudKeyValueStore;

// Our stand-in for the cloud container: one private folder (0700) holding a SQLite database
// that every library instance pointed at the same folder shares. Today it carries the typed
// key-value store; zones, records and assets become further tables and parts of the same
// container, each handed out by it like keyValueStore().
//
// The folder is refused when it is a symbolic link, is owned by another user, or is writable
// by group or others; files in it are 0600. Another instance's writes are noticed through a
// change-notice file that every writer touches after it commits, watched with inotify.
class CloudContainer : public QObject {
    Q_OBJECT
public:
    // The QSettings key (organisation "halvrn7", application "Tessaly") that moves the container.
    static QString locationSettingKey();
    // The configured location, else <XDG data home>/Tessaly/CloudContainer.
    static QString defaultLocation();

    // Error codes of open() beside errno and SQLite's: the database was written by a newer
    // version; the database is damaged (it is left as it is, never made anew over the data);
    // the folder is on a network or FUSE file system, where SQLite's WAL is unsafe.
    static constexpr int kNewerVersionError = -1801;
    static constexpr int kDamagedDatabaseError = -2401;
    static constexpr int kUnsafeFileSystemError = -501;

    // Opens (creating when missing) the container in the given folder.
    static Result<std::unique_ptr<CloudContainer>> open(const QString &folder);
    // The name of a file system type (statfs f_type) a container must not live on, or empty.
    static QString unsafeFileSystemName(long fileSystemType);
    ~CloudContainer() override;

    QString folder() const { return m_folder; }
    QString databasePath() const;
    // Identifies this instance's writes, so that it can ignore its own change notices.
    QString writerId() const { return m_writerId; }

    CloudKeyValueStore &keyValueStore() { return *m_keyValueStore; }

    // Runs f with the database connection while holding the container's lock; callable from
    // any thread.
    template<class F>
    auto withDatabase(F &&f)
    {
        QMutexLocker locker(&m_mutex);
        return f(m_db);
    }

    // Tells the other instances on this container that the database changed. Called by the
    // container's parts after each committed write.
    void noteLocalChange();

Q_SIGNALS:
    // The database may have been changed by someone (our own writes included); the parts
    // look for changes that are not theirs.
    void changeNoticed();

private:
    CloudContainer(QString folder, sqlite3 *db);
    void watch();
    QString changeNoticePath() const;

    QString m_folder;
    QString m_writerId;
    sqlite3 *m_db = nullptr;
    QMutex m_mutex;
    QFileSystemWatcher m_watcher;
    std::unique_ptr<CloudKeyValueStore> m_keyValueStore;
};

} // namespace tessaly
