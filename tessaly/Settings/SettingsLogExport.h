#pragma once

#include "Core/Result.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace tessaly {

// The diagnostics card's log work: the recent sync errors it lists, and the one text file
// "Export Logs" writes (a diagnostics header, then every sync log file, newest first). The file
// is a new 0600 file in the per-user private temporary folder, never a guessable name in the
// shared /tmp where another user could have put a link first. The reads and the write block;
// callers run them on a worker thread.
class SettingsLogExport {
    Q_DECLARE_TR_FUNCTIONS(SettingsLogExport)
public:
    // The facts at the head of an export.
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

    // One error line of the sync log, split for display.
    struct ParsedEntry {
        QString rawTimestamp;
        QString shortTimestamp;
        QString message;
        friend bool operator==(const ParsedEntry &, const ParsedEntry &) = default;
    };

    static constexpr int recentErrorLimit = 5;

    // <data>/Tessaly/logs/sync, where the sync engine writes "sync-0.log" to "sync-4.log".
    static QString syncLogFolder();

    static ParsedEntry parse(const QString &line);
    // Up to `limit` lines holding "[ERROR]": files newest first, within a file the last first.
    static QStringList recentErrorLines(const QString &folder, int limit);

    static QString header(const ExportContext &context, const QDateTime &now);
    // The header and every ".log" file of the folder; empty when the folder has none.
    static QString exportText(const QString &folder, const ExportContext &context, const QDateTime &now);
    // Writes text as a new 0600 file named logExportFileName(date) in the private temporary folder,
    // replacing one of ours of the same name made earlier in the same minute; its path.
    static Result<QString> write(const QString &text, const QDateTime &date);

    // The facts of this build and machine for the header.
    static ExportContext describeThisMachine();

private:
    static std::vector<QString> logFilesNewestFirst(const QString &folder);
};

} // namespace tessaly
