/*
 * Deletes export folders that an earlier run left behind. The launch purge passes each name to the
 * private temporary folder code, then treats the data export's folder separately, with its own
 * link and ownership checks. Results go to the log and not to the caller.
 */
#include "tessaly/Shell/TemporaryExports.h"

#include "Core/Logging.h"
#include "Core/PrivateFolder.h"
#include "Core/PrivateTempFolder.h"
#include "tessaly/Shell/LibraryExportInputs.h"

#include <QDir>
#include <QFileInfo>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcLaunch)

namespace TemporaryExports {

QStringList launchFolders()
{
    return { QStringLiteral("TessalyDataExports"), QStringLiteral("TessalyDataExportSaving"),
        QStringLiteral("TessalyDragExports"), QStringLiteral("TessalyShareExports"),
        QStringLiteral("TessalyClipboardExports") };
}

// The launch list without its two data export folders; a name added to one list does not reach the
// other.
QStringList startSequenceFolders()
{
    return { QStringLiteral("TessalyDragExports"), QStringLiteral("TessalyShareExports"),
        QStringLiteral("TessalyClipboardExports") };
}

void purgeLeftoverTemporaryExports()
{
    for (const QString &name : launchFolders())
        removeTemporaryFolder(name);
    removeDataExportsFolder();
}

void removeDataExportsFolder()
{
    const QString folder = LibraryExportInputs::exportsFolder();
    const QFileInfo info(folder);
    // The link test comes first, so the recursive delete below is not reached for a link.
    if (info.isSymLink())
        QFile::remove(folder); // the link itself, never where it points
    else if (PrivateFolder::isOwnedFolder(folder) && QDir(folder).removeRecursively())
        qCInfo(lcLaunch).noquote() << "purgeLeftoverTemporaryExports: removed" << folder;
}

void removeTemporaryFolder(const QString &name)
{
    const Result<int> removed = PrivateTempFolder::purgeLeftovers(name);
    // A count of 0 is neither an error nor a removal, so it logs nothing.
    if (!removed.ok())
        qCWarning(lcLaunch).noquote() << "purgeLeftoverTemporaryExports:" << removed.error().message;
    else if (removed.value() > 0)
        qCInfo(lcLaunch).noquote() << "purgeLeftoverTemporaryExports: removed" << name;
}

} // namespace TemporaryExports

} // namespace tessaly
