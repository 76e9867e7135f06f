#pragma once

#include "Intelligence/GroupNamingService.h"
#include "VisionTypes/Screenshot.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tessaly {

// The services of later subsystems that the library store calls. Each is a narrow interface
// shaped by what the store needs; the composition root hands the real implementation to the
// store once that subsystem exists. A service that is not wired is simply skipped by the
// store, as an unset hook is.

// One item for the system search index.
struct SearchIndexDonation {
    QUuid id;
    std::optional<QDateTime> createdAt;
    std::optional<QString> textContent;
    std::optional<QStringList> keywords;
    std::optional<int64_t> contentRevision;
    bool isShared = false;

    friend bool operator==(const SearchIndexDonation &, const SearchIndexDonation &) = default;
};

// The system search index (our own index service over the library on Linux). It never holds
// private screenshots: callers donate only rows that are not private, and marking a
// screenshot private deletes its entry.
class SearchIndex {
public:
    virtual ~SearchIndex() = default;
    // Records each donation's content revision (the highest per id) and queues the write;
    // ignores an empty list. Returns at once; never fails.
    virtual void donate(std::vector<SearchIndexDonation> donations) = 0;
    // Forgets the donated revisions of the ids (upper-case UUID texts) and queues their
    // deletion; ignores an empty list. Returns at once; never fails.
    virtual void deleteIdentifiers(QStringList identifiers) = 0;
    // Forgets everything and waits until the index writer has processed the delete-all.
    virtual QCoro::Task<> deleteAllAwaitingCompletion() = 0;
    // The identifiers of every entry the index holds once the writes queued before are applied;
    // empty when they cannot be read.
    virtual QCoro::Task<QStringList> identifiers() = 0;
};

// The cloud account status as the container reports it.
enum class CloudAccountStatus { couldNotDetermine, available, restricted, noAccount, temporarilyUnavailable };

// Asks the cloud container for the account status.
class CloudAccountStatusSource {
public:
    virtual ~CloudAccountStatusSource() = default;
    // The status, or nothing when no answer arrives within the time-out. Never throws.
    virtual QCoro::Task<std::optional<CloudAccountStatus>> accountStatus(std::chrono::milliseconds timeout)
        = 0;
};

// The activity centre's intake of indexing counts.
class ActivityCenterIntake {
public:
    virtual ~ActivityCenterIntake() = default;
    virtual void updateIndexCounts(int64_t done, int64_t total) = 0;
};

} // namespace tessaly
