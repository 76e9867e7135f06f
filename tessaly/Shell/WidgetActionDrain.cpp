/*
 * Empties the widget's queue of pending actions and hands each one to the performer on the main
 * thread. Both start() and a folder change lead to drain(), which renews the folder watches, reads
 * the queue on a worker and then performs what came back. Two flags keep a single drain running at
 * a time and fold requests that arrive meanwhile into another round.
 */
#include "tessaly/Shell/WidgetActionDrain.h"

#include "Core/Logging.h"
#include "Core/PrivateFolder.h"
#include "WidgetShared/AppGroup.h"
#include "WidgetShared/WidgetSnapshotStore.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <vector>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcWidgetActions, "widget")

namespace {

// Runs on a worker thread, so it touches no member of the drain. Each dequeue removes its action,
// and an empty result ends the loop.
std::vector<WidgetPendingAction::Action> takeAll()
{
    std::vector<WidgetPendingAction::Action> actions;
    while (const auto action = WidgetPendingAction::dequeue())
        actions.push_back(*action);
    return actions;
}

} // namespace

WidgetActionDrain::WidgetActionDrain(WidgetActionPerformer &performer, QObject *parent)
    : QObject(parent)
    , m_performer(performer)
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
        [this] { [[maybe_unused]] auto draining = drain(); });
}

void WidgetActionDrain::start()
{
    // Letting go of the task does not cancel it: a QCoro coroutine runs on to its end by itself.
    [[maybe_unused]] auto draining = drain();
}

void WidgetActionDrain::watchFolders()
{
    // The queue's folder is made here so that it can be watched before the widget's first
    // action; a wipe removes it, and a change of the folders above brings it back.
    const auto widget = WidgetSnapshotStore::ensureDirectory();
    const auto queue = WidgetPendingAction::directoryURL();
    if (widget && queue) [[maybe_unused]]
        const auto made = PrivateFolder::ensure(*queue);
    QStringList wanted;
    for (const auto &folder : { AppGroup::containerURL(), widget, queue }) {
        // QFileSystemWatcher drops a folder once it is removed, so one that was wiped and made
        // again is missing from directories() and gets added here anew.
        if (folder && PrivateFolder::isOwnedFolder(*folder) && !m_watcher.directories().contains(*folder))
            wanted.append(*folder);
    }
    if (!wanted.isEmpty())
        m_watcher.addPaths(wanted);
}

QCoro::Task<> WidgetActionDrain::drain()
{
    if (m_draining) {
        // Several changes during one read set the same flag and cost one extra round, not one
        // each.
        m_drainAgain = true;
        co_return;
    }
    QPointer<WidgetActionDrain> self(this);
    m_draining = true;
    do {
        m_drainAgain = false;
        // Watching comes before reading, so an action queued after the read has ended still raises
        // a change.
        watchFolders();
        QFuture<std::vector<WidgetPendingAction::Action>> taking = QtConcurrent::run(takeAll);
        const std::vector<WidgetPendingAction::Action> actions = co_await taking;
        // The drain may have been destroyed during the read, and then no member may be touched,
        // not even the flags.
        if (!self)
            co_return;
        for (const WidgetPendingAction::Action action : actions)
            perform(action);
    } while (m_drainAgain);
    // There is no suspension between the loop's last test and this line, so a change on the main
    // thread cannot slip in between and be lost.
    m_draining = false;
}

void WidgetActionDrain::perform(WidgetPendingAction::Action action)
{
    const QString name = WidgetPendingAction::rawValue(action);
    const bool importing = action == WidgetPendingAction::Action::importScreenshots;
    // Whatever is not an import is treated as a scrolling capture, so a new kind of action needs
    // its own branch here. A skipped action has already left the queue: it is not tried again, and
    // actionPerformed is not emitted for it.
    if (!importing && !m_performer.canStartScrollingCapture()) {
        qCWarning(lcWidgetActions).noquote()
            << "widget action" << name << "skipped: this program cannot do it";
        return;
    }
    qCInfo(lcWidgetActions).noquote() << "widget action" << name;
    if (importing)
        m_performer.importScreenshots();
    else
        m_performer.startScrollingCapture();
    Q_EMIT actionPerformed(action);
}

} // namespace tessaly
