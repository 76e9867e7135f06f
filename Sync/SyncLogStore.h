#pragma once

#include "Core/Clock.h"
#include "Core/RawValueEnum.h"
#include "Core/SerialExecutor.h"
#include "Telemetry/TelemetryLevel.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

// A small trail of sync errors on disk that survives relaunches: timestamped lines appended to
// five rotating files "sync-0.log" to "sync-4.log" in the data folder's "logs/sync" (a private
// folder, files 0600). Each start begins a fresh file, in a missing slot or else the one written
// longest ago; a file that reaches 2 MiB hands over to the next. At each start the store keeps
// the newest error lines of earlier runs for the settings window, and on request it builds the
// diagnostics export: a header of facts, then every log file, newest first. Every line is also
// recorded as a telemetry breadcrumb, file or not.
//
// An actor: every operation runs one at a time on its own executor, so no line is written while
// an export reads the files. Nothing fails for the caller; the store degrades to breadcrumbs.
class SyncLogStore {
public:
    enum class Level { debug, info, error };

    // One log line taken apart for display.
    struct ParsedEntry {
        QString rawTimestamp;
        QString shortTimestamp; // "MMM d · HH:mm:ss" in the user's locale, or the raw text
        QString message;
        friend bool operator==(const ParsedEntry &, const ParsedEntry &) = default;
    };

    // The facts at the head of an export; the caller fills them, the store only formats them.
    struct ExportContext {
        QString appVersion;
        QString buildNumber;
        QString osVersion;
        QString deviceModel;
        int64_t libraryCount = 0;
        int64_t uploadDone = 0;
        int64_t uploadTotal = 0;
        int64_t downloadCount = 0;
        int64_t indexDone = 0;
        int64_t indexTotal = 0;
    };

    using Breadcrumb = std::function<void(const QString &message, const QString &category, TelemetryLevel)>;

    static constexpr int64_t maxBytesPerFile = 2'097'152;
    static constexpr int maxFiles = 5;
    static constexpr int maxRecentErrors = 5;

    // <data>/Tessaly/logs/sync.
    static QString defaultFolder();

    // `breadcrumb` unset: the telemetry facade's.
    explicit SyncLogStore(QString logDir, Clock &clock = Clock::system(), Breadcrumb breadcrumb = {});
    ~SyncLogStore();

    // Closes the current file, readies the folder, keeps the recent errors of earlier files and
    // opens a fresh file.
    QCoro::Task<> start();
    // Removes the five slot files (other ".log" files stay) and starts again.
    QCoro::Task<> clearLogFiles();
    // Records the breadcrumb and appends "[<time>] [<LEVEL>] <message>\n" to the current file.
    QCoro::Task<> write(QString message, Level level);
    // Every ".log" file of the folder, newest modification first.
    QCoro::Task<std::vector<QString>> logFiles();
    // The header (when a context is given) and every log file's section; "" without log files.
    QCoro::Task<QString> exportText(std::optional<ExportContext> context);
    // The header alone, without a final line break.
    QCoro::Task<QString> diagnosticsText(ExportContext context);
    // Up to `limit` lines holding "[ERROR]", newest first: newest file first, a file's last
    // line first.
    QCoro::Task<QStringList> recentErrors(int limit);
    // The error lines the latest start() collected (at most five, newest first); later writes do
    // not change them.
    QCoro::Task<QStringList> lastErrors();
    QCoro::Task<std::optional<QString>> lastSessionError();

    // Any thread, without the actor.
    static ParsedEntry parseLine(const QString &line);

    const QString &logDir() const { return m_logDir; }
    static QString slotFileName(int slot);

private:
    void startNow();
    void openCurrentFile();
    void closeHandle();
    void writeNow(const QString &message, Level level);
    std::vector<QString> logFilesNow() const;
    QStringList recentErrorsNow(int limit) const;
    QString exportTextNow(const std::optional<ExportContext> &context) const;
    QString diagnosticsTextNow(const ExportContext &context) const;
    QString timestamp() const;

    QString m_logDir;
    Clock &m_clock;
    Breadcrumb m_breadcrumb;
    // The current file's descriptor, -1 while none is open; closed when the store goes.
    struct FileHandle {
        int fd = -1;
        ~FileHandle();
    } m_file;
    int64_t m_currentSize = 0;
    QStringList m_lastErrors;
    std::optional<QString> m_lastSessionError;
    SerialExecutor m_executor { QStringLiteral("SyncLogStore") }; // last: destroyed first
};

// The level texts of the log lines.
template<>
struct RawValues<SyncLogStore::Level> {
    static constexpr std::array values {
        std::pair { SyncLogStore::Level::debug, "DEBUG" },
        std::pair { SyncLogStore::Level::info, "INFO" },
        std::pair { SyncLogStore::Level::error, "ERROR" },
    };
};

} // namespace tessaly
