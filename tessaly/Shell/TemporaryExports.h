#pragma once

#include <QString>
#include <QStringList>

namespace tessaly {

// The copies made for drag, share and the clipboard (and the data export's folders) live in
// folders of the per-user private temporary base. A run that ended without cleaning up leaves
// them behind; these remove such folders, inside that base only (never the shared /tmp, never
// anything a link there points to).
namespace TemporaryExports {

// The folders the launch clears, in the order it clears them.
QStringList launchFolders();
// The folders the start sequence clears once the library is migrated.
QStringList startSequenceFolders();

// Removes every launch folder; blocking file work, for a worker thread.
void purgeLeftoverTemporaryExports();
// Removes one folder of the base; blocking file work, for a worker thread. Errors are logged
// and otherwise ignored: a leftover copy is tried again at the next start.
void removeTemporaryFolder(const QString &name);
// Removes the data export's archives below the cache folder (a link there is removed, not
// followed); blocking file work, for a worker thread.
void removeDataExportsFolder();

} // namespace TemporaryExports

} // namespace tessaly
