/*
 * Finds the program's data, libraries and launcher entry from paths relative to the executable's
 * folder. The functions that take a folder do the work, and the overloads without one pass
 * programDirectory() to them. An empty folder is refused early, since joining it would give a path
 * at the file system's root.
 */
#include "Core/InstallLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef TESSALY_BIN_TO_DATA
// Defaults for a build that does not define the relative paths itself.
#define TESSALY_BIN_TO_DATA "../share"
#endif
#ifndef TESSALY_BIN_TO_LIBS
#define TESSALY_BIN_TO_LIBS "../lib/tessaly"
#endif

namespace tessaly::InstallLayout {

namespace {
QString below(const QString &programDirectory, const QString &relative)
{
    // ".." is folded in the text, without a look at the disk: "/usr/bin" and "../share" give
    // "/usr/share".
    return QDir::cleanPath(programDirectory + u'/' + relative);
}

QString installedShare(const QString &programDirectory)
{
    return below(programDirectory, QStringLiteral(TESSALY_BIN_TO_DATA));
}
} // namespace

QString dataDirectory(const QString &programDirectory)
{
    if (programDirectory.isEmpty())
        return {};
    for (const QString &candidate : { below(programDirectory, QStringLiteral("data")),
             installedShare(programDirectory) + QStringLiteral("/tessaly") }) {
        if (QFileInfo(candidate).isDir())
            return candidate;
    }
    return {};
}

QString dataFile(const QString &name, const QString &programDirectory)
{
    if (programDirectory.isEmpty())
        return {};
    // Tests for the file itself, so a name missing from data/ is still looked for in the share
    // folder, even when data/ exists.
    for (const QString &candidate : { below(programDirectory, QStringLiteral("data/") + name),
             installedShare(programDirectory) + QStringLiteral("/tessaly/") + name }) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

QString privateLibraryDirectory(const QString &programDirectory)
{
    // The folder is not checked, so the path may name one that does not exist.
    return programDirectory.isEmpty() ? QString() : below(programDirectory, QStringLiteral(TESSALY_BIN_TO_LIBS));
}

bool isInstalled(const QString &programDirectory)
{
    return !programDirectory.isEmpty()
        && QFileInfo(installedShare(programDirectory) + QStringLiteral("/applications/")
               + QLatin1String(applicationId) + QStringLiteral(".desktop"))
               .isFile();
}

QString programDirectory()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

QString dataFile(const QString &name)
{
    return dataFile(name, programDirectory());
}

bool isInstalled()
{
    return isInstalled(programDirectory());
}

} // namespace tessaly::InstallLayout
