#include "tessaly/App/PrivateSettingsFile.h"

#include "Core/PrivateFolder.h"

#include <QFileInfo>

namespace tessaly {

void PrivateSettingsFile::restrictToOwner(const QString &fileName)
{
    if (!PrivateFolder::ensure(QFileInfo(fileName).absolutePath()))
        return; // QSettings reports what it cannot write
    if (!PrivateFolder::createEmptyFile(fileName))
        PrivateFolder::tightenFile(fileName);
}

} // namespace tessaly
