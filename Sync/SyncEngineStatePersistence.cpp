#include "Sync/SyncEngine.h"

#include "Sync/SyncDeliveryStage.h"
#include "Sync/SyncEngineStateWrite.h"
#include "Sync/SyncStageTelemetry.h"

#include <QSettings>
#include <QThreadPool>

namespace tessaly {

void SyncEngine::persistStateSerialization(QByteArray data)
{
    m_pendingStateData = data;
    const int epoch = m_stateWriteEpoch;
    bool startDrain = false;
    if (m_stateWriteContinuation && m_stateWriteGeneration && *m_stateWriteGeneration == epoch
        && m_stateWriteContinuation->yield(data, &startDrain)) {
        if (!startDrain)
            return;
    } else {
        if (m_stateWriteContinuation)
            m_stateWriteContinuation->finish(); // its drain ends after the element it holds
        m_stateWriteContinuation = std::make_shared<StateWriteStream>();
        m_stateWriteGeneration = epoch;
        m_stateWriteContinuation->yield(std::move(data), &startDrain);
    }
    if (!startDrain)
        return;
    if (!m_stateWriteLine->telemetryHome.isValid())
        m_stateWriteLine->telemetryHome = ThreadContext::currentHandle(); // before any drain reads it
    // The drain of this stream: writes what the stream holds, newest only, while the epoch it was
    // made for is current and the engine lives. Runs on a pool thread and ends when the stream is
    // empty; the next yield starts it again.
    QThreadPool::globalInstance()->start(
        [stream = m_stateWriteContinuation, line = m_stateWriteLine, epoch, key = stateKey()] {
            while (std::optional<QByteArray> data = stream->take()) {
                if (line->ownerGone)
                    continue;
                {
                    std::lock_guard lock(line->writeMutex);
                    if (line->epoch != epoch || line->ownerGone)
                        continue; // a discard came after it was queued
                    line->write(key, *data);
                }
                // The clock may go with the engine, whose release clears it under this lock.
                std::optional<QDateTime> writtenAt;
                {
                    std::lock_guard lock(line->clockMutex);
                    if (line->clock)
                        writtenAt = line->clock->now();
                }
                if (writtenAt)
                    line->recordWritten(*writtenAt);
            }
        });
}

void SyncEngine::discardPendingStateWrite()
{
    ++m_stateWriteEpoch;
    m_stateWriteLine->epoch = m_stateWriteEpoch;
    // Waits for a write a drain decided on before the epoch moved (one settings write at most).
    {
        std::lock_guard lock(m_stateWriteLine->writeMutex);
    }
    m_pendingStateData.reset();
    if (m_stateWriteContinuation)
        m_stateWriteContinuation->finish();
    m_stateWriteContinuation.reset();
    m_stateWriteGeneration.reset();
}

// The write and the end of the epoch are one step: a drain that took an older state before this
// one was yielded would otherwise store it after this write.
void SyncEngine::writeStateNow(const QByteArray &data)
{
    std::lock_guard lock(m_stateWriteLine->writeMutex);
    m_stateWriteLine->write(stateKey(), data);
    ++m_stateWriteEpoch;
    m_stateWriteLine->epoch = m_stateWriteEpoch;
}

std::optional<QByteArray> SyncEngine::loadStateSerialization() const
{
    const QVariant stored = QSettings().value(stateKey());
    if (!stored.isValid())
        return std::nullopt;
    return stored.toByteArray();
}

} // namespace tessaly
