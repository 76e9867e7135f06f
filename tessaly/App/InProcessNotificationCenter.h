#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace tessaly {

// The application's in-process notifications ("tessaly.newScreenshot" and the like): a poster
// names the notification and hands its user info; observers connect to posted() and pick the
// names they care about. Main thread only; delivery is synchronous, in connection order.
class InProcessNotificationCenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void post(const QString &name, const QVariantMap &userInfo = {}) { Q_EMIT posted(name, userInfo); }

Q_SIGNALS:
    void posted(const QString &name, const QVariantMap &userInfo);
};

} // namespace tessaly
