#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QUuid>

#include <deque>
#include <functional>

namespace tessaly {

// Runs the photo-library edit steps and the restores of one screenshot one after another, so
// that a restore never overlaps an edit step (or another restore) of the same screenshot.
// Operations of different screenshots run independently.
//
// Main thread only. An operation that throws is ended there; the next one still runs.
class PhotosApplySerializer {
public:
    using Operation = std::function<QCoro::Task<>()>;

    // The one instance of the process, made on first use.
    static PhotosApplySerializer &shared();

    // Returns at once; the operation starts after every operation queued earlier under the id
    // has finished (immediately when there is none).
    void enqueue(const QUuid &id, Operation operation);
    // Whether an operation of the id is queued or running.
    bool hasPending(const QUuid &id) const { return m_queues.contains(id); }

private:
    QCoro::Task<> drain(QUuid id);

    // Present while the id has an operation running; holds the ones waiting behind it.
    QHash<QUuid, std::deque<Operation>> m_queues;
};

} // namespace tessaly
