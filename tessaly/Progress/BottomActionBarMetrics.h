#pragma once

#include <QHash>
#include <QObject>
#include <QUuid>

namespace tessaly {

// The heights of bottom action bars, keyed by each bar's identifier, for floating content that must
// stay clear of them (the tallest counts). No bar registers yet, so the registry stays empty.
// Main thread.
class BottomActionBarMetrics : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static BottomActionBarMetrics &shared();

    const QHash<QUuid, qreal> &heights() const { return m_heights; }
    // An equal registry notifies no one.
    void setHeights(QHash<QUuid, qreal> heights);
    // The tallest registered bar; 0 when none is.
    qreal tallest() const;

Q_SIGNALS:
    void heightsChanged();

private:
    QHash<QUuid, qreal> m_heights;
};

} // namespace tessaly
