#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tessaly {

// Records a fatal signal of this process (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP,
// SIGSYS) as a small text report in a private folder, using only async-signal-safe calls
// (open, write, backtrace_symbols_fd), then lets the signal end the process as it would have.
// The report names the signal, the build and channel, and the symbolised backtrace of the
// thread that crashed; the next run reads it with pendingReports(). The handler runs on an
// alternate stack of the installing thread, so that a stack overflow there is recorded too.
class FatalSignalHandler {
public:
    struct Report {
        QString file;
        int signal = 0;
        QString signalName; // "SIGSEGV"
        QString build;
        QString channel;
        // The backtrace as written: innermost frame first, one symbolised line each.
        QStringList frames;
    };

    // Installs the handler (again: replaces the folder, build and channel). `folder` must exist
    // and be private to the user. False when the folder path is too long.
    static bool install(const QString &folder, const QString &build, const QString &channel);
    // Stops recording; a signal then takes its default course directly.
    static void disarm();

    // Reports written into `folder` by earlier runs, oldest first. Unreadable files are skipped.
    static QList<Report> pendingReports(const QString &folder);
    // The name of a fatal signal ("SIGSEGV"), or "signal <n>".
    static QString signalName(int signal);
};

} // namespace tessaly
