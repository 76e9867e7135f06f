#pragma once

#include "Core/Json.h"

#include <QString>
#include <QThreadPool>

#include <functional>

namespace tessaly {

// A provider's local record of what it reported: JSON lines in a private folder (0700, files
// 0600) under the data folder, rotated by size. Writing happens on the spool's own serial
// worker, never on the caller's thread; work posted with run() shares that worker, so the
// upload of an item follows its spooling.
class TelemetrySpool {
public:
    static constexpr qint64 defaultMaxFileBytes = 1024 * 1024;
    static constexpr int defaultKeptFiles = 3;

    // <XDG data home>/Tessaly/Telemetry
    static QString defaultRoot();

    // Writes to <folder>/spool.jsonl, rotating to spool.jsonl.1 ... .<keptFiles>.
    explicit TelemetrySpool(
        QString folder, qint64 maxFileBytes = defaultMaxFileBytes, int keptFiles = defaultKeptFiles);
    ~TelemetrySpool();

    QString folder() const { return m_folder; }
    QString currentFile() const;

    // Appends one compact JSON line.
    void append(const JsonValue &record);
    // Runs work on the spool's worker, after everything appended before.
    void run(std::function<void()> work);
    // Blocks until the worker is idle (tests, shutdown).
    void waitForIdle();

    // Every line of the current and rotated files, oldest first (tests, log export).
    QList<QByteArray> readAllLines() const;

private:
    bool ensureFolder() const;
    void rotateIfNeeded(qint64 incoming) const;
    void write(const QByteArray &line) const;

    QString m_folder;
    qint64 m_maxFileBytes;
    int m_keptFiles;
    QThreadPool m_worker;
};

} // namespace tessaly
