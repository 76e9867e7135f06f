#pragma once

#include <QSet>
#include <QString>

#include <mutex>
#include <optional>

namespace tessaly {

// The record names that may upload while a library size limit is in force: unlimited (every
// name), pending resolution (an empty set: none until resolved) or resolved (only these).
// Read by the record provider outside the engine's actor, so it keeps its own lock, never held
// across a suspension.
class SyncUploadWindow {
public:
    // None: unlimited.
    std::optional<QSet<QString>> value() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void setValue(std::optional<QSet<QString>> value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }
    // Inserts the names when the window is a set; leaves an unlimited window unlimited.
    void admit(const QSet<QString> &names)
    {
        std::lock_guard lock(m_mutex);
        if (m_value)
            m_value->unite(names);
    }
    bool allows(const QString &name) const
    {
        std::lock_guard lock(m_mutex);
        return !m_value || m_value->contains(name);
    }
    // "unlimited", "empty (pending resolve)" or "<n> names", for log lines.
    QString description() const
    {
        std::lock_guard lock(m_mutex);
        if (!m_value)
            return QStringLiteral("unlimited");
        if (m_value->isEmpty())
            return QStringLiteral("empty (pending resolve)");
        return QStringLiteral("%1 names").arg(m_value->size());
    }

private:
    mutable std::mutex m_mutex;
    std::optional<QSet<QString>> m_value;
};

} // namespace tessaly
