/*
 * Names stacks in one pass: nameGroups moves the batch onto the service's executor, where
 * nameGroupsNow drops keys already taken, reads the stored titles in one go, then asks the model
 * for the rest one after another. Two key sets on that executor carry the state between calls. A
 * key is claimed as in flight before the first suspension and becomes attempted when its batch
 * ends.
 */
#include "Intelligence/GroupNamingService.h"

#include "Intelligence/SmartTextService.h"
#include "Persistence/AppDatabase.h"
#include "Telemetry/SmartTextGenerationMilestones.h"

namespace tessaly {

GroupNamingService::GroupNamingService(std::shared_ptr<AppDatabase> database, SmartTextEnvironment environment)
    : m_database(std::move(database))
    , m_environment(environment)
{
}

// m_database stays null on this path, so a subclass built this way has to override nameGroups.
GroupNamingService::GroupNamingService() = default;

GroupNamingService::~GroupNamingService() = default;

QCoro::Task<QHash<QString, QString>> GroupNamingService::nameGroups(std::vector<GroupNamingCandidate> candidates)
{
    // The lambda is mutable so that the batch can be moved on; nameGroupsNow takes it by value and
    // so owns it across its suspensions.
    return m_executor.run([this, candidates = std::move(candidates)]() mutable {
        return nameGroupsNow(std::move(candidates));
    });
}

QCoro::Task<QHash<QString, QString>> GroupNamingService::nameGroupsNow(std::vector<GroupNamingCandidate> candidates)
{
    std::vector<GroupNamingCandidate> pending;
    QSet<QString> chosen;
    for (GroupNamingCandidate &candidate : candidates) {
        const QString &key = candidate.groupKey;
        // chosen catches repeats within this batch, which the two member sets do not hold yet:
        // keys A, A, B leave A and B pending, with the first A's members.
        if (m_inFlightKeys.contains(key) || m_attemptedKeys.contains(key) || chosen.contains(key))
            continue;
        // Comes before the move below, because key refers into the candidate that is about to be
        // moved from.
        chosen.insert(key);
        pending.push_back(std::move(candidate));
    }
    if (pending.empty())
        co_return {};
    std::vector<QString> keys;
    for (const GroupNamingCandidate &candidate : pending) {
        // No suspension lies between the check above and this claim, so an overlapping call on the
        // executor cannot pick the same key.
        m_inFlightKeys.insert(candidate.groupKey);
        keys.push_back(candidate.groupKey);
    }

    QHash<QString, QString> stored;
    try {
        auto read = m_database->groupNames(keys);
        stored = co_await std::move(read);
    } catch (...) {
        // As if nothing were stored: every pending key is named anew.
    }

    QHash<QString, QString> result;
    for (const GroupNamingCandidate &candidate : pending) {
        if (const auto found = stored.constFind(candidate.groupKey); found != stored.constEnd()) {
            result.insert(candidate.groupKey, *found);
            continue;
        }
        const auto started = m_environment.clock->elapsed();
        auto generate = SmartTextService::generateGroupName(m_environment, candidate.members);
        const std::optional<QString> title = co_await std::move(generate);
        const double seconds = std::chrono::duration<double>(m_environment.clock->elapsed() - started).count();
        if (!title) {
            SmartTextGenerationMilestones::record(
                QStringLiteral("group_name"), SmartTextGenerationMilestones::Outcome::failed, seconds);
            continue;
        }
        SmartTextGenerationMilestones::record(
            QStringLiteral("group_name"), SmartTextGenerationMilestones::Outcome::success, seconds);
        // A title that could not be stored is left out of the result, although its generation has
        // been recorded as a success. One failed write does not stop the rest of the batch.
        std::optional<QString> writeFailure;
        try {
            auto write = m_database->upsertGroupName(candidate.groupKey, *title);
            co_await std::move(write);
        } catch (const std::exception &error) {
            writeFailure = QString::fromUtf8(error.what());
        } catch (...) {
            writeFailure = QStringLiteral("unknown error");
        }
        if (writeFailure) {
            qCCritical(lcIntelligence).noquote() << "upsertGroupName failed: " + *writeFailure;
            continue;
        }
        result.insert(candidate.groupKey, *title);
    }

    // Runs once the whole batch is done, so a key finished early still counts as in flight until
    // then. Found, made and failed titles all end up as attempted.
    for (const GroupNamingCandidate &candidate : pending) {
        m_inFlightKeys.remove(candidate.groupKey);
        m_attemptedKeys.insert(candidate.groupKey);
    }
    co_return result;
}

} // namespace tessaly
