/*
 * Writes the launcher entry, then has xdg-mime make it the default handler of tessaly: links. The
 * file work runs on a pool thread and the child process is awaited, so the calling thread's event
 * loop keeps turning. The write comes first because xdg-mime is given only the entry's file name,
 * and a failed write ends install() before registration.
 */
#include "Platform/DesktopEntry/XdgDesktopIntegration.h"

#include "Core/Logging.h"
#include "Platform/DesktopEntry/DesktopEntryText.h"

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcDesktop, "launch")

XdgDesktopIntegration::XdgDesktopIntegration(QString program, QString applicationsDirectory, QString xdgMime)
    : m_program(std::move(program))
    , m_applicationsDirectory(std::move(applicationsDirectory))
    , m_xdgMime(xdgMime.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("xdg-mime")) : std::move(xdgMime))
{
}

QString XdgDesktopIntegration::defaultApplicationsDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
}

QString XdgDesktopIntegration::entryPath() const
{
    return QDir(m_applicationsDirectory).filePath(QLatin1String(entryName));
}

namespace {
// Writes the entry when its text changed; false when it cannot be written.
bool writeEntry(const QString &directory, const QString &path, const QByteArray &text)
{
    QFile existing(path);
    // A missing or unreadable entry falls through to the write.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text)
        return true;
    if (!QDir().mkpath(directory))
        return false;
    // The text goes to a temporary file that commit() renames over the entry, so readers never see
    // half of it. A failed write() makes commit() return false.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    return file.commit();
}
} // namespace

QCoro::Task<bool> XdgDesktopIntegration::install()
{
    const QString directory = m_applicationsDirectory;
    const QString path = entryPath();
    const QByteArray text = DesktopEntryText::launcher(m_program).toUtf8();
    // Captures copies, so the pool thread touches no member of this object.
    auto write = [directory, path, text] { return writeEntry(directory, path, text); };
    QFuture<bool> writing = QtConcurrent::run(write);
    const bool written = co_await writing;
    if (!written) {
        qCWarning(lcDesktop) << "installDesktopEntry: cannot write" << privateArg(path);
        co_return false;
    }
    // The entry stays on disk; false tells that the links are not registered.
    if (m_xdgMime.isEmpty()) {
        qCInfo(lcDesktop) << "installDesktopEntry: xdg-mime not found, tessaly: links stay unregistered";
        co_return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    // Registration is repeated even when the entry's text was unchanged.
    const QStringList arguments { QStringLiteral("default"), QLatin1String(entryName),
        QStringLiteral("x-scheme-handler/tessaly") };
    co_await qCoro(process).start(m_xdgMime, arguments);
    co_await qCoro(process).waitForFinished(30'000);
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok)
        qCWarning(lcDesktop) << "installDesktopEntry: xdg-mime failed with exit code" << process.exitCode();
    co_return ok;
}

} // namespace tessaly
