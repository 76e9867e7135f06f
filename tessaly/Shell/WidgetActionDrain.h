#pragma once

#include "WidgetShared/WidgetPendingAction.h"
#include "tessaly/Shell/WidgetActionPerformer.h"

#include <QCoro/QCoroTask>
#include <QFileSystemWatcher>
#include <QObject>

namespace tessaly {

// Performs what the widget queued in "<library>/AppGroup/Widget/pending-actions": at start and
// whenever the queue's folder (or a folder above it, which a wipe removes) changes, it takes
// every queued action out, oldest first, and performs each once.
//
// Main thread. The queue is read on a worker, since its lock may have to wait for the widget.
class WidgetActionDrain : public QObject {
    Q_OBJECT
public:
    // The performer outlives the drain.
    explicit WidgetActionDrain(WidgetActionPerformer &performer, QObject *parent = nullptr);

    // Watches the folders and drains what is already queued.
    void start();

Q_SIGNALS:
    void actionPerformed(tessaly::WidgetPendingAction::Action action);

private:
    QCoro::Task<> drain();
    void watchFolders();
    void perform(WidgetPendingAction::Action action);

    WidgetActionPerformer &m_performer;
    QFileSystemWatcher m_watcher;
    bool m_draining = false;
    bool m_drainAgain = false;
};

} // namespace tessaly
