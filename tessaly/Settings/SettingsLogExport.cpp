#include "tessaly/Settings/SettingsLogExport.h"

#include "tessaly/Diagnostics/LogExport.h"

#include "Core/PrivateTempFolder.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/App/AppIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QSysInfo>

#include <algorithm>

namespace tessaly {

namespace {

constexpr const char *logTimestampPattern = "yyyy-MM-dd HH:mm:ss.zzz";

QString shortTimestamp(const QString &raw)
{
    // QLocale formatting is not safe to share across threads without a lock.
    static QMutex lock;
    const QMutexLocker locker(&lock);
    const QDateTime date = QLocale::c().toDateTime(raw, QLatin1String(logTimestampPattern));
    if (!date.isValid())
        return raw;
    return QLocale().toString(date, QStringLiteral("MMM d \u00b7 HH:mm:ss"));
}

std::optional<QString> readUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString SettingsLogExport::syncLogFolder()
{
    return QDir(AppFileLocations::logsDirectory()).filePath(QStringLiteral("sync"));
}

SettingsLogExport::ParsedEntry SettingsLogExport::parse(const QString &line)
{
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    if (!line.startsWith(QLatin1Char('[')) || close < 0)
        return { {}, {}, line };
    ParsedEntry entry;
    entry.rawTimestamp = line.mid(1, close - 1);
    entry.shortTimestamp = shortTimestamp(entry.rawTimestamp);
    const qsizetype levelEnd = line.indexOf(QLatin1Char(']'), close + 1);
    if (levelEnd < 0 || levelEnd == line.size() - 1)
        entry.message = line.mid(close + 1).trimmed();
    else
        entry.message = line.mid(levelEnd + 2);
    return entry;
}

std::vector<QString> SettingsLogExport::logFilesNewestFirst(const QString &folder)
{
    const QFileInfoList files
        = QDir(folder).entryInfoList({ QStringLiteral("*.log") }, QDir::Files | QDir::Readable, QDir::NoSort);
    std::vector<QFileInfo> sorted(files.cbegin(), files.cend());
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() > b.lastModified(); });
    std::vector<QString> paths;
    for (const QFileInfo &info : sorted)
        paths.push_back(info.absoluteFilePath());
    return paths;
}

QStringList SettingsLogExport::recentErrorLines(const QString &folder, int limit)
{
    QStringList lines;
    if (limit < 1)
        return lines;
    for (const QString &path : logFilesNewestFirst(folder)) {
        const std::optional<QString> text = readUtf8(path);
        if (!text)
            continue;
        const QStringList fileLines = text->split(QLatin1Char('\n'));
        for (auto it = fileLines.crbegin(); it != fileLines.crend(); ++it) {
            if (it->isEmpty() || !it->contains(QLatin1String("[ERROR]")))
                continue;
            lines.append(*it);
            if (lines.size() >= limit)
                return lines;
        }
    }
    return lines;
}

QString SettingsLogExport::header(const ExportContext &context, const QDateTime &now)
{
    return QStringList {
        QStringLiteral("=== Tessaly Diagnostics ==="),
        QStringLiteral("Version: %1 (build %2)").arg(context.appVersion, context.buildNumber),
        QStringLiteral("OS: ") + context.osVersion,
        QStringLiteral("Device: ") + context.deviceModel,
        QStringLiteral("Generated: ") + now.toString(QLatin1String(logTimestampPattern)),
        tr("Library: %1 screenshots").arg(context.libraryCount),
        QStringLiteral("Upload: %1 / %2").arg(context.uploadDone).arg(context.uploadTotal),
        QStringLiteral("Download: %1").arg(context.downloadCount),
        QStringLiteral("Index: %1 / %2").arg(context.indexDone).arg(context.indexTotal),
        QStringLiteral("==="),
    }
        .join(QLatin1Char('\n'));
}

QString SettingsLogExport::exportText(
    const QString &folder, const ExportContext &context, const QDateTime &now)
{
    const std::vector<QString> files = logFilesNewestFirst(folder);
    if (files.empty())
        return {};
    QStringList blocks { header(context, now) };
    for (size_t i = 0; i < files.size(); ++i) {
        const std::optional<QString> text = readUtf8(files[i]);
        blocks.append(QStringLiteral("=== %1 (%2/%3) ===\n")
                          .arg(QFileInfo(files[i]).fileName())
                          .arg(i + 1)
                          .arg(files.size())
            + text.value_or(QStringLiteral("(unreadable)")));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

Result<QString> SettingsLogExport::write(const QString &text, const QDateTime &date)
{
    const Result<QString> base = PrivateTempFolder::base();
    if (!base)
        return base.error();
    const QString name = logExportFileName(date);
    // Only this user can make entries in the base, so what stands under the name is an earlier
    // export of ours (or a link we made): removing it never follows a link.
    const QString path = QDir(*base).filePath(name);
    if (QFileInfo(path).isSymLink() || QFileInfo::exists(path))
        QFile::remove(path);
    Result<std::unique_ptr<QFile>> file = PrivateTempFolder::createExclusiveFile(*base, name);
    if (!file)
        return file.error();
    const QByteArray bytes = text.toUtf8();
    if ((*file)->write(bytes) != bytes.size() || !(*file)->flush()) {
        const QString reason = (*file)->errorString();
        (*file)->close();
        QFile::remove(path);
        return makeError(reason);
    }
    (*file)->close();
    return path;
}

SettingsLogExport::ExportContext SettingsLogExport::describeThisMachine()
{
    ExportContext context;
    const QString version = AppIdentity::version();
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
