#pragma once

#include "TelemetryProviders/CrashReportClient.h"
#include "TelemetryProviders/FatalSignalHandler.h"
#include "TelemetryProviders/HangWatchdog.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace tessaly {

class Clock;

// Crash and hang reports of this program, handed to the crash-report client (which records them
// in its spool and sends them only when a service is configured). A fatal signal is written by
// the signal handler into the client's private spool folder and becomes a report at the next
// start; a watchdog reports the GUI thread not answering within the hang interval, with its stack.
class CrashReporter {
public:
    // The hang interval: the crash-report client's app-hang timeout.
    static constexpr std::chrono::milliseconds hangInterval { 200 };
    // Reports of earlier runs kept while the client is not started (without consent).
    static constexpr int maxKeptReports = 5;

    // `folder` is the client's private spool folder; the clock must outlive the reporter.
    CrashReporter(std::shared_ptr<CrashReportClient> client, QString folder, Clock &clock);
    ~CrashReporter();

    // On the GUI thread, after the client has started: reports the crashes of earlier runs (kept
    // for later when the client is not started), installs the fatal-signal handler with the
    // build and channel, and, with a GUI context, starts the hang watchdog.
    void start(const QString &build, const QString &channel, QObject *guiContext);
    // Also tells `observer` of each hang (on the watchdog's thread); set before start().
    void setHangObserver(std::function<void(const HangWatchdog::Hang &)> observer);
    // The private folder the fatal-signal handler writes its reports into.
    const QString &folder() const { return m_folder; }
    // Stops recording crashes and hangs (consent withdrawn).
    void stop();

    // Turns the crash reports of earlier runs into events; the reported files go. Returns how
    // many were reported.
    int reportPendingCrashes();

    // The events (exposed for tests).
    static CrashReportClient::Event crashEvent(const FatalSignalHandler::Report &report);
    static CrashReportClient::Event hangEvent(const HangWatchdog::Hang &hang);
    // One backtrace line ("module(symbol+0x1f) [0xaddress]") as a frame, the symbol demangled.
    static CrashReportClient::Frame frameOf(const QString &line);

private:
    std::shared_ptr<CrashReportClient> m_client;
    QString m_folder;
    Clock &m_clock;
    std::unique_ptr<HangWatchdog> m_watchdog;
    std::function<void(const HangWatchdog::Hang &)> m_hangObserver;
};

} // namespace tessaly
