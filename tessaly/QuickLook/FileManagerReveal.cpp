/*
 * Asks the file manager over the session bus to show a path without blocking, and opens the folder
 * through m_openFolder when the bus is not connected or the reply is an error.
 */
#include "tessaly/QuickLook/FileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QUrl>

namespace tessaly {

FileManagerReveal::FileManagerReveal(OpenFolder openFolder, QObject *parent)
    : QObject(parent)
    , m_openFolder(std::move(openFolder))
{
    // Calling an empty std::function throws, so the header's default argument is replaced here,
    // once.
    if (!m_openFolder) {
        m_openFolder
            = [](const QString &folder) { QProcess::startDetached(QStringLiteral("xdg-open"), { folder }); };
    }
}

void FileManagerReveal::reveal(const QString &path)
{
    // Worked out before the call because both fallbacks use it: /home/me/a.png gives /home/me.
    const QString folder = QFileInfo(path).absolutePath();
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(objectPath),
        QLatin1String(service), QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(path).toString() } << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_openFolder(folder);
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    QPointer<FileManagerReveal> self(this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [self, watcher, folder] {
        watcher->deleteLater();
        if (self && watcher->isError())
            self->m_openFolder(folder);
    });
}

} // namespace tessaly
