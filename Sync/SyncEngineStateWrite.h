#pragma once

#include "Core/Clock.h"
#include "Core/ThreadContext.h"
#include "Sync/SyncEngine.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace tessaly {

// What the engine and its background state drains share. The drains run on the global thread
// pool, so nothing here belongs to the engine's actor.
struct SyncEngine::StateWriteLine {
    // Stores one serialized state under the key. The settings by default; tests record.
    std::function<void(const QString &key, const QByteArray &data)> write;
    // Cleared by the engine's release (the clock may go with the engine); read under clockMutex.
    Clock *clock = nullptr;
    std::mutex clockMutex;
    // Counts one written state in the delivery-stage telemetry; called by the drain after each
    // write. By default handed to the engine's thread (a pool thread runs no event loop to take
    // the telemetry's answer), where a post after the engine is gone does nothing.
    std::function<void(const QDateTime &now)> recordWritten;
    ThreadContext::Handle telemetryHome;

    // Held by a drain across its epoch check and its write. A discard moves the epoch on first and
    // then waits for the mutex, so a write the drain decided on before is on disk when the discard
    // returns, and nothing of the old epoch is written after it; stop() writes the newest state
    // and moves the epoch on under the mutex, so no older state lands after it.
    std::mutex writeMutex;
    // Mirrors m_stateWriteEpoch for the drains.
    std::atomic<int> epoch { 0 };
    std::atomic<bool> ownerGone { false };
};

// One state-write stream: a buffer of one element that keeps only the newest, and the flag of
// its drain. The drain runs only while the buffer holds something, so an idle stream holds no
// thread.
struct SyncEngine::StateWriteStream {
    std::mutex mutex;
    std::optional<QByteArray> newest;
    bool finished = false;
    bool draining = false;

    // Whether the stream took the data (a finished stream takes nothing more).
    bool yield(QByteArray data, bool *startDrain)
    {
        std::lock_guard lock(mutex);
        *startDrain = false;
        if (finished)
            return false;
        newest = std::move(data);
        if (!draining) {
            draining = true;
            *startDrain = true;
        }
        return true;
    }
    void finish()
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    // The next element; none ends the drain (and lets the next yield start another).
    std::optional<QByteArray> take()
    {
        std::lock_guard lock(mutex);
        std::optional<QByteArray> next = std::exchange(newest, std::nullopt);
        if (!next)
            draining = false;
        return next;
    }
    bool isDraining()
    {
        std::lock_guard lock(mutex);
        return draining;
    }
};

} // namespace tessaly
