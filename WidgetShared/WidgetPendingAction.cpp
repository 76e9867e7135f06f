#include "WidgetShared/WidgetPendingAction.h"

#include "Core/AtomicFile.h"
#include "Core/PrivateFolder.h"
#include "Core/RegularFile.h"
#include "WidgetShared/WidgetFolderLock.h"
#include "WidgetShared/WidgetSnapshotStore.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <chrono>

namespace tessaly {

namespace {

// Longer than either raw value; a longer file is unrecognised without reading it all.
constexpr qint64 longestRawValue = 64;

QString queueFolder(const QString &widgetFolder)
{
    return widgetFolder + QLatin1Char('/') + QLatin1String(WidgetPendingAction::folderName);
}

QString newFileName()
{
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count();
    // Before 1970 the count would wrap; such a clock gets the earliest name instead.
    const quint64 count = nanoseconds > 0 ? quint64(nanoseconds) : 0;
    return QString::number(count) + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.')
        + QLatin1String(WidgetPendingAction::fileExtension);
}

std::optional<WidgetPendingAction::Action> actionIn(const QByteArray &bytes)
{
    // A raw value is plain ASCII, so bytes that are not valid UTF-8 can never match one.
    if (bytes.size() > 0 && bytes.size() <= longestRawValue)
        return WidgetPendingAction::fromRawValue(QString::fromUtf8(bytes));
    return std::nullopt;
}

// Reached only with the folder's lock held.
std::optional<WidgetPendingAction::Action> takeOldest(const QString &queue)
{
    QDir dir(queue);
    // Hidden entries are left out of the listing, so they are never touched.
    QStringList names = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    names.sort(Qt::CaseSensitive);
    const QString suffix = QLatin1Char('.') + QLatin1String(WidgetPendingAction::fileExtension);
    for (const QString &name : names) {
        if (!name.endsWith(suffix) || name.size() == suffix.size())
            continue;
        const QString path = queue + QLatin1Char('/') + name;
        // Anything but a regular file (a FIFO planted under an action's name, a link) is
        // refused without waiting on it, and removed like any other unreadable entry.
        const auto bytes = RegularFile::readHead(path, longestRawValue + 1);
        const auto action = bytes ? actionIn(*bytes) : std::nullopt;
        // QFile::remove unlinks a link itself, never its target; a folder stays (and is
        // passed over at every dequeue).
        const bool removed = QFile::remove(path);
        if (action && removed)
            return action;
    }
    return std::nullopt;
}

} // namespace

QString WidgetPendingAction::rawValue(Action action)
{
    switch (action) {
    case Action::importScreenshots:
        return QStringLiteral("import");
    case Action::startScrollingCapture:
        return QStringLiteral("start_scrolling_capture");
    }
    return {};
}

std::optional<WidgetPendingAction::Action> WidgetPendingAction::fromRawValue(const QString &raw)
{
    for (const Action action : { Action::importScreenshots, Action::startScrollingCapture }) {
        if (raw == rawValue(action))
            return action;
    }
    return std::nullopt;
}

std::optional<QString> WidgetPendingAction::directoryURL()
{
    const auto widget = WidgetSnapshotStore::directoryURL();
    if (!widget)
        return std::nullopt;
    return queueFolder(*widget);
}

bool WidgetPendingAction::enqueue(Action action)
{
    const auto widget = WidgetSnapshotStore::ensureDirectory();
    return widget && enqueue(action, *widget);
}

std::optional<WidgetPendingAction::Action> WidgetPendingAction::dequeue()
{
    const auto widget = WidgetSnapshotStore::ensureDirectory();
    if (!widget)
        return std::nullopt;
    return dequeue(*widget);
}

bool WidgetPendingAction::enqueue(Action action, const QString &widgetFolder)
{
    const QString queue = queueFolder(widgetFolder);
    if (!PrivateFolder::ensure(widgetFolder) || !PrivateFolder::ensure(queue))
        return false;
    const auto lock = WidgetFolderLock::acquire(widgetFolder);
    if (!lock)
        return false;
    return AtomicFile::write(queue + QLatin1Char('/') + newFileName(), rawValue(action).toUtf8(), 0600).ok();
}

std::optional<WidgetPendingAction::Action> WidgetPendingAction::dequeue(const QString &widgetFolder)
{
    const QString queue = queueFolder(widgetFolder);
    if (!PrivateFolder::ensure(widgetFolder) || !PrivateFolder::ensure(queue))
        return std::nullopt;
    const auto lock = WidgetFolderLock::acquire(widgetFolder);
    if (!lock)
        return std::nullopt;
    return takeOldest(queue);
}

} // namespace tessaly
