/*
 * Collects toast titles by listening to the shared HUD model and comparing item ids with those
 * already seen. A test can note the size of `shown`, act, and pass that number to `since` to get
 * only the newer titles.
 */
#pragma once

#include "tessaly/UIKit/ToastHUD.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUuid>

namespace tessaly::test {

// Every toast shown while it lives, by title, in order (the HUD itself keeps only the last few).
class ToastWatcher {
public:
    ToastWatcher()
    {
        // Toasts already up count as seen, so they never enter `shown`.
        for (const ToastHUDModel::Item &item : ToastHUD::shared().model().items())
            m_seen.insert(item.id);
        m_watch = QObject::connect(&ToastHUD::shared().model(), &ToastHUDModel::itemsChanged, [this] {
            for (const ToastHUDModel::Item &item : ToastHUD::shared().model().items()) {
                if (!m_seen.contains(item.id)) {
                    m_seen.insert(item.id);
                    shown << item.kind.title();
                }
            }
        });
    }
    // The connected lambda holds `this`, so it must not outlive the watcher.
    ~ToastWatcher() { QObject::disconnect(m_watch); }
    ToastWatcher(const ToastWatcher &) = delete;
    ToastWatcher &operator=(const ToastWatcher &) = delete;

    QStringList since(qsizetype from) const { return shown.mid(from); }

    QStringList shown;

private:
    QSet<QUuid> m_seen;
    QMetaObject::Connection m_watch;
};

} // namespace tessaly::test
