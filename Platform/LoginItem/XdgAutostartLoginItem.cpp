#include "Platform/LoginItem/XdgAutostartLoginItem.h"

#include "Platform/DesktopEntry/DesktopEntryText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace tessaly {

XdgAutostartLoginItem::XdgAutostartLoginItem(QString program, QString autostartDirectory)
    : m_program(std::move(program))
    , m_directory(std::move(autostartDirectory))
{
}

QString XdgAutostartLoginItem::defaultAutostartDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart"));
}

QString XdgAutostartLoginItem::entryPath() const
{
    return QDir(m_directory).filePath(QLatin1String(entryName));
}

LoginItemStatus XdgAutostartLoginItem::status() const
{
    QFile file(entryPath());
    if (!file.exists())
        return LoginItemStatus::notRegistered;
    if (!file.open(QIODevice::ReadOnly))
        return LoginItemStatus::notFound;
    // Keys of the [Desktop Entry] group only; a bounded read, the entry is a few lines.
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(4096).trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const QByteArray compact = QByteArray(line).replace(' ', "");
        if (compact.compare("Hidden=true", Qt::CaseInsensitive) == 0
            || compact.compare("X-GNOME-Autostart-enabled=false", Qt::CaseInsensitive) == 0)
            return LoginItemStatus::requiresApproval;
    }
    return LoginItemStatus::enabled;
}

QString XdgAutostartLoginItem::registerItem()
{
    if (!QDir().mkpath(m_directory))
        return QStringLiteral("cannot create %1").arg(m_directory);
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.write(DesktopEntryText::autostart(m_program).toUtf8());
    if (!file.commit())
        return file.errorString();
    return {};
}

QString XdgAutostartLoginItem::unregisterItem()
{
    QFile file(entryPath());
    if (!file.exists() || file.remove())
        return {};
    return file.errorString();
}

} // namespace tessaly
