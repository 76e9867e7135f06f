#pragma once

#include "Core/SerialExecutor.h"
#include "Intelligence/GroupNamingCandidate.h"
#include "Intelligence/SmartTextEnvironment.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

namespace tessaly {

class AppDatabase;

// Titles for stacks of screenshots, keyed by the stacks' group keys. A title already stored in
// the library database is reused; otherwise the language model is asked for one, and a new
// title is stored. Each key is handled at most once per process, whatever the outcome, so a
// stack whose title could not be made is not asked about again until the next launch; and a
// key that one call is working on is skipped by any overlapping call.
//
// An actor: its state lives on its own executor. nameGroups never fails.
class GroupNamingService {
public:
    GroupNamingService(std::shared_ptr<AppDatabase> database, SmartTextEnvironment environment);
    virtual ~GroupNamingService();

    GroupNamingService(const GroupNamingService &) = delete;
    GroupNamingService &operator=(const GroupNamingService &) = delete;

    // The titles found or made for the candidates this call handled, keyed by group key;
    // candidates already handled or in flight are skipped.
    virtual QCoro::Task<QHash<QString, QString>> nameGroups(std::vector<GroupNamingCandidate> candidates);

protected:
    // For test doubles of the callers, which override nameGroups.
    GroupNamingService();

private:
    QCoro::Task<QHash<QString, QString>> nameGroupsNow(std::vector<GroupNamingCandidate> candidates);

    std::shared_ptr<AppDatabase> m_database;
    SmartTextEnvironment m_environment;
    QSet<QString> m_inFlightKeys;
    QSet<QString> m_attemptedKeys;
    SerialExecutor m_executor { QStringLiteral("GroupNamingService") }; // last: destroyed first
};

} // namespace tessaly
