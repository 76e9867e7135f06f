#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace tessaly {

// The cloud key-value store as telemetry uses it (the install identity and the first-value
// milestones). Implementations are callable from any thread.
class UbiquitousKeyValueStoring {
public:
    virtual ~UbiquitousKeyValueStoring() = default;

    virtual void synchronize() = 0;
    virtual std::optional<QString> string(const QString &key) const = 0;
    virtual void setString(const QString &value, const QString &key) = 0;
    virtual std::optional<QDateTime> date(const QString &key) const = 0;
    // None removes the key.
    virtual void setDate(const std::optional<QDateTime> &value, const QString &key) = 0;
    virtual std::optional<QStringList> stringArray(const QString &key) const = 0;
    // None removes the key.
    virtual void setStringArray(const std::optional<QStringList> &value, const QString &key) = 0;

    // Calls `callback` on context's thread whenever another instance changed the store, until
    // context is destroyed.
    virtual void observeExternalChanges(QObject *context, std::function<void()> callback) = 0;
};

} // namespace tessaly
