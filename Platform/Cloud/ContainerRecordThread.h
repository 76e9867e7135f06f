#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/ContainerAssetFiles.h"
#include "Platform/Cloud/ContainerRecordStore.h"

#include "Core/SerialExecutor.h"

#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

struct sqlite3;

namespace tessaly {

class Clock;

// The container's record traffic: its own SQLite connection to the container database, used
// only on its own thread, where every call runs one after another. Callers resume on their own
// thread (SerialExecutor), so nothing here blocks them.
class ContainerRecordThread {
public:
    // committed runs on this thread after every commit that changed something.
    ContainerRecordThread(QString containerFolder, QString databasePath, QString writerId, Clock &clock,
        ContainerLimits limits, std::function<void()> committed);
    ~ContainerRecordThread();

    // Runs f(store) on the record thread; f returns a CloudResult. When the connection cannot be
    // opened every call answers that error.
    template<class F>
    auto run(F f) -> QCoro::Task<std::invoke_result_t<F &, ContainerRecordStore &>>
    {
        using R = std::invoke_result_t<F &, ContainerRecordStore &>;
        return m_executor.run([this, f = std::move(f)]() mutable -> R {
            if (auto opened = open(); !opened)
                return opened.error();
            return f(*m_store);
        });
    }

    // Starts taking in the files of a long-lived modify on pools of this thread's own, while the
    // calls before it run; the modify, queued after this call in its turn, finds them ready.
    // Null, and the request left as it is, when its files are the record thread's to take in (a
    // digest to look up, a request the checks refuse, nobody signed in). The request moves into
    // the answer otherwise.
    std::shared_ptr<ContainerRecordStore::StagedAhead> stageAhead(
        const ContainerCaller &caller, CloudModifyRequest &request);

private:
    CloudResult<void> open();

    struct Connection {
        sqlite3 *db = nullptr;
        ~Connection();
    };

    QString m_databasePath;
    QString m_writerId;
    Clock &m_clock;
    ContainerLimits m_limits;
    std::function<void()> m_committed;
    ContainerAssetFiles m_files;
    std::shared_ptr<std::atomic<int>> m_stagedAhead = std::make_shared<std::atomic<int>>(0);
    // For files taken in ahead: copying and hashing, their syncs, and one task per modify that
    // drives them (declared last of the three, so that it stops first).
    QThreadPool m_aheadFiles;
    QThreadPool m_aheadSyncs;
    QThreadPool m_aheadDriver;
    Connection m_connection;
    std::unique_ptr<ContainerRecordStore> m_store;
    SerialExecutor m_executor { QStringLiteral("CloudRecords") }; // last: stops before the rest goes
};

} // namespace tessaly
