#pragma once

#include "Core/Clock.h"
#include "tessaly/UIKit/UploadProgressStripStatus.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace tessaly {

// Folds import, upload, download, indexing and the removal of excess screenshots into one
// progress session: a fraction that never falls while the session lasts (held below 0.95 until
// the idle input completes it), the phase, and a one-line status. While a session runs, inputs
// apply at most once per coalescing interval, always the latest, so bursts of counter changes do
// not make the bar and text flicker. The strip is its only writer and reader.
//
// Main thread.
class OverallProgressModel : public QObject {
    Q_OBJECT
public:
    using Input = OverallProgressInput;

    OverallProgressModel(Clock &clock, std::chrono::milliseconds coalesceInterval, QObject *parent = nullptr);

    double displayedFraction() const { return m_displayedFraction; }
    SyncPhase phase() const { return m_phase; }
    QString line() const { return m_line; }
    bool isSessionActive() const { return m_isSessionActive; }
    const std::optional<Input> &pendingInput() const { return m_pendingInput; }

    void update(const Input &input);
    // Ends the session; an input waiting for the timer is dropped.
    void reset();

    static double fraction(const Input &input) { return input.fraction(); }
    // The status line, in English the key with its numbers filled in ("Importing 12 of 40").
    static QString line(const Input &input);

Q_SIGNALS:
    // Any of displayedFraction, phase and line changed.
    void changed();

private:
    void apply(const Input &input);
    void flush();
    void setShown(double fraction, SyncPhase phase, const QString &line);

    Clock &m_clock;
    const std::chrono::milliseconds m_coalesceInterval;
    double m_displayedFraction = 0;
    SyncPhase m_phase = SyncPhase::idle;
    QString m_line;
    bool m_isSessionActive = false;
    std::optional<Input> m_pendingInput;
    Clock::Handle m_coalesceTask;
};

} // namespace tessaly
