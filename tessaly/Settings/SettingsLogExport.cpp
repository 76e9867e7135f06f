/*
 * Writes the export text to a fresh file in the private temporary folder and gathers the facts
 * about build and machine for its header. A write either returns the path of a completely written
 * file or an error, with the partial file removed.
 */
#include "tessaly/Settings/SettingsLogExport.h"

#include "tessaly/Diagnostics/LogExport.h"

#include "Core/PrivateTempFolder.h"
#include "tessaly/App/AppIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

namespace tessaly {

Result<QString> SettingsLogExport::write(const QString &text, const QDateTime &date)
{
    const Result<QString> base = PrivateTempFolder::base();
    if (!base)
        return base.error();
    const QString name = logExportFileName(date);
    // Only this user can make entries in the base, so what stands under the name is an earlier
    // export of ours (or a link we made): removing it never follows a link.
    const QString path = QDir(*base).filePath(name);
    // Both tests are needed: exists() follows links and answers false for one whose target is
    // gone, yet such a link would still occupy the name and make the exclusive creation fail.
    if (QFileInfo(path).isSymLink() || QFileInfo::exists(path))
        QFile::remove(path);
    Result<std::unique_ptr<QFile>> file = PrivateTempFolder::createExclusiveFile(*base, name);
    if (!file)
        return file.error();
    // The length check below counts bytes, not characters: "é" is one QChar but two bytes in
    // UTF-8.
    const QByteArray bytes = text.toUtf8();
    // Written data may still sit in QFile's buffer, so the flush is what brings out a late error
    // such as a full disk.
    if ((*file)->write(bytes) != bytes.size() || !(*file)->flush()) {
        // Taken before close(), which resets the error string.
        const QString reason = (*file)->errorString();
        (*file)->close();
        QFile::remove(path);
        return makeError(reason);
    }
    (*file)->close();
    return path;
}

SyncLogStore::ExportContext SettingsLogExport::describeThisMachine()
{
    SyncLogStore::ExportContext context;
    const QString version = AppIdentity::version();
    // An empty version or channel becomes "?", so the header field is never blank.
    context.appVersion = version.isEmpty() ? QStringLiteral("?") : version;
    const QString channel = AppIdentity::buildChannel();
    context.buildNumber = channel.isEmpty() ? QStringLiteral("?") : channel;
    context.osVersion
        = QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelVersion() + QLatin1Char(')');
    const QString host = QSysInfo::machineHostName();
    context.deviceModel = host.isEmpty() ? QStringLiteral("Linux computer") : host;
    return context;
}

} // namespace tessaly
