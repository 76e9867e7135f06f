/*
 * Restricts a library's folder first, then the database with its companion files, then the saved
 * copies, counting each change so that one warning can report the total.
 */
#include "Persistence/PrivateLibraryFiles.h"

#include "Core/PrivateFolder.h"
#include "Persistence/PersistenceLogging.h"

#include <QDir>
#include <QFileInfo>

namespace tessaly {

void PrivateLibraryFiles::secure(const QString &databasePath)
{
    // SQLite also accepts these names, but they are not plain file paths, so there is no folder to
    // derive from them.
    if (databasePath.isEmpty() || databasePath == QStringLiteral(":memory:")
        || databasePath.startsWith(QStringLiteral("file:")))
        return;
    const QFileInfo database(databasePath);
    const QString folder = database.absolutePath();
    const auto state = PrivateFolder::ensure(folder);
    if (!state.ok()) {
        qCCritical(lcPersistence).noquote()
            << QStringLiteral("library folder cannot be made private: %1").arg(state.error().message);
        return;
    }
    // Counts items actually changed: a loosened folder, database and "-wal" file make 3.
    int tightened = state->tightened ? 1 : 0;
    const QString path = database.absoluteFilePath();
    // A file just created needs no tightening; otherwise the database and its three possible
    // companions are each tried.
    if (!PrivateFolder::createEmptyFile(path)) {
        for (const QString &suffix :
            { QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal") })
            tightened += PrivateFolder::tightenFile(path + suffix) ? 1 : 0;
    }
    // The copies saved before an erase: "<name>-before-erase-<stamp>[-n].sqlite".
    const QStringList copies = QDir(folder).entryList(
        { database.completeBaseName() + QStringLiteral("-before-erase-*") }, QDir::Files | QDir::Hidden);
    // For "library.sqlite" the pattern is "library-before-erase-*". entryList() returns bare
    // names, so the folder is put back in front.
    for (const QString &copy : copies)
        tightened += PrivateFolder::tightenFile(folder + QLatin1Char('/') + copy) ? 1 : 0;
    if (tightened > 0)
        qCWarning(lcPersistence).noquote() << QStringLiteral(
            "the library was readable by other users: restricted %1 of its files and folders to the owner")
                                                 .arg(tightened);
}

} // namespace tessaly
