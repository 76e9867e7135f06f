#pragma once

#include "Telemetry/BuildChannel.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

namespace tessaly {

// The log export: this program's own log lines (categories "halvrn7.tessaly.*") of a recent span,
// read from the rotating log files, as the text a user sends when something goes wrong. Only
// tester builds export log lines; other builds export the caller's text alone.
//
// One line per log entry, oldest first: "[<UTC time with milliseconds>Z] [<LEVEL>] [<category>]
// <message>", the levels debug, info, warning, critical and fatal named DEBUG, INFO, NOTICE,
// ERROR and FAULT; a message's further lines follow it, joined with "\n".

// The log lines of the last `lastSeconds` as one text ("" when there are none or the files
// cannot be read). Reads the files off the calling thread.
QCoro::Task<QString> collectUnifiedLogEntries(double lastSeconds);
// The caller's diagnostics text with the last day's lines appended under
// "\n\n=== Unified Log (this launch) ===\n"; the text unchanged when there are none.
QCoro::Task<QString> appendingUnifiedLog(QString text);
// "tessaly-logs-yyyyMMdd-HHmm.txt" in local time, with Western digits whatever the locale.
QString logExportFileName(const QDateTime &date);

// The reading itself, synchronous, over the log files in `folder` (tessaly.log and its rotated
// copies) as of `now`, for the given build channel.
QString collectLogEntries(
    const QString &folder, double lastSeconds, const QDateTime &now, BuildChannel channel);
// The exported level name of a log file's level word ("warning" -> "NOTICE"); "UNKNOWN" else.
QString exportedLevelName(QStringView level);

} // namespace tessaly
