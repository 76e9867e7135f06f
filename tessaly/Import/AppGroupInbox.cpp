/*
 * Finds, makes and empties the shared inbox folder inside the app group's container. Both methods
 * start from the same path lookup, so purge() also creates a missing inbox before it lists it.
 */
#include "tessaly/Import/AppGroupInbox.h"

#include "Core/PrivateFolder.h"
#include "WidgetShared/AppGroup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace tessaly {

AppGroupInbox::AppGroupInbox(QString containerRoot)
    : m_containerRoot(std::move(containerRoot))
{
}

std::optional<QString> AppGroupInbox::sharedInboxURL() const
{
    // One group container serves every companion: the inbox sits beside the widget's folder.
    const std::optional<QString> container
        = m_containerRoot.isEmpty() ? AppGroup::containerURL() : std::optional<QString>(m_containerRoot);
    // The container must both exist or be made and pass the ownership check before anything is
    // created inside it.
    if (!container || !PrivateFolder::ensure(*container) || !PrivateFolder::isOwnedFolder(*container))
        return std::nullopt;
    const QString inbox = *container + QLatin1Char('/') + QLatin1String(inboxFolderName);
    [[maybe_unused]] const auto made = PrivateFolder::ensure(inbox);
    return inbox;
}

void AppGroupInbox::purge()
{
    const auto inbox = sharedInboxURL();
    if (!inbox)
        return;
    // An unusable container ended quietly above; an inbox that could not be made inside a good
    // container is an error here.
    QDir dir(*inbox);
    if (!dir.exists())
        throw std::runtime_error("the shared inbox cannot be listed");
    // Hidden entries are left; a link is removed as a link, never followed.
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.absoluteFilePath();
        // isDir() follows links, so a link to a folder also reads as a folder. The isSymLink()
        // test sends it to QFile::remove(), which deletes the link and leaves its target's
        // contents alone.
        const bool removed
            = entry.isDir() && !entry.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (!removed)
            throw std::runtime_error(
                "could not remove " + entry.fileName().toStdString() + " from the shared inbox");
    }
}

} // namespace tessaly
