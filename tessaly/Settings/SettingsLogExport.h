#pragma once

#include "Core/Result.h"
#include "Sync/SyncLogStore.h"

#include <QDateTime>
#include <QString>

namespace tessaly {

// The diagnostics card's log file: "Export Logs" writes the sync log store's export (a
// diagnostics header, then every sync log file, newest first) and the program's own log lines to
// one text file, a new 0600 file in the per-user private temporary folder, never a guessable name
// in the shared /tmp where another user could have put a link first. The write blocks; callers
// run it on a worker thread.
class SettingsLogExport {
public:
    // Writes text as a new 0600 file named logExportFileName(date) in the private temporary folder,
    // replacing one of ours of the same name made earlier in the same minute; its path.
    static Result<QString> write(const QString &text, const QDateTime &date);

    // The facts of this build and machine for the header: the system named as it calls itself.
    static SyncLogStore::ExportContext describeThisMachine();
};

} // namespace tessaly
