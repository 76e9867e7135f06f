/*
 * Turns a stream of progress inputs into a session with a fraction, a phase and a line. Outside a
 * session update() applies an input at once; inside one it parks the input until the timer calls
 * flush(). Both ways end in apply(), and setShown() is the one place that changes the shown values
 * and emits. Only reset() ends a session.
 */
#include "tessaly/Progress/OverallProgressModel.h"

#include <QCoreApplication>

#include <algorithm>

namespace tessaly {

OverallProgressModel::OverallProgressModel(
    Clock &clock, std::chrono::milliseconds coalesceInterval, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_coalesceInterval(coalesceInterval)
{
}

void OverallProgressModel::update(const Input &input)
{
    if (!m_isSessionActive) {
        apply(input);
        m_pendingInput.reset();
        return;
    }
    // Trailing edge only: a running timer keeps its schedule and takes the latest input.
    m_pendingInput = input;
    if (!m_coalesceTask.isPending())
        m_coalesceTask = m_clock.scheduleAfter(m_coalesceInterval, this, [this] { flush(); });
}

void OverallProgressModel::flush()
{
    m_coalesceTask = {};
    if (!m_pendingInput)
        return;
    // Copied out first, because apply() takes a reference and the optional is emptied before the
    // call.
    const Input input = *m_pendingInput;
    m_pendingInput.reset();
    apply(input);
}

void OverallProgressModel::apply(const Input &input)
{
    if (!m_isSessionActive) {
        if (!input.isSettled || input.phase == SyncPhase::idle)
            return;
        // A small indexing backlog never starts a session.
        if (input.phase == SyncPhase::indexing && input.indexTotal - input.indexDone < 5)
            return;
        m_isSessionActive = true;
    } else if (input.phase == SyncPhase::idle) {
        // The session stays active here, so if work resumes before reset() the phase and line
        // change but the fraction remains at 1.
        setShown(1, SyncPhase::idle, line(input));
        return;
    }
    // A fraction of 0.98 is held at 0.95, so that work in progress never looks finished.
    const double target = std::min(0.95, fraction(input));
    // When new work lowers the target from 0.6 to 0.4, the shown fraction stays at 0.6.
    setShown(std::max(m_displayedFraction, target), input.phase, line(input));
}

void OverallProgressModel::setShown(double fraction, SyncPhase phase, const QString &line)
{
    if (fraction == m_displayedFraction && phase == m_phase && line == m_line)
        return;
    m_displayedFraction = fraction;
    m_phase = phase;
    m_line = line;
    Q_EMIT changed();
}

void OverallProgressModel::reset()
{
    // Session, waiting input and timer are all cleared before setShown() emits, so a listener
    // finds the reset complete.
    m_isSessionActive = false;
    m_pendingInput.reset();
    m_coalesceTask.cancel();
    m_coalesceTask = {};
    setShown(0, SyncPhase::idle, {});
}

QString OverallProgressModel::line(const Input &input)
{
    switch (input.phase) {
    case SyncPhase::importing:
        if (input.importPlanned > 0)
            return tr("Importing %1 of %2").arg(input.importScanned).arg(input.importTotal());
        if (input.beyondLimitSkipped > 0)
            return tr("Importing: %1 found \u00b7 %2 beyond limit")
                .arg(input.importScanned)
                .arg(input.beyondLimitSkipped);
        return tr("Importing: %1 found").arg(input.importScanned);
    case SyncPhase::uploading:
        return tr("Uploading %1 of %2").arg(input.uploadDone).arg(input.uploadTotal);
    case SyncPhase::downloading:
        if (input.downloadedThisSession > 0)
            return tr("Downloading %1").arg(input.downloadedThisSession);
        return tr("Syncing\u2026");
    case SyncPhase::indexing:
        return tr("Indexing %1 of %2").arg(input.indexDone).arg(input.indexTotal);
    case SyncPhase::removingExcess:
        return tr("Removing %1 of %2").arg(input.removalDone).arg(input.removalTotal);
    case SyncPhase::idle:
        break;
    }
    return tr("All caught up");
}

} // namespace tessaly
