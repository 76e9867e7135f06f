#pragma once

#include "Core/Result.h"
#include "Platform/Cloud/CloudValue.h"

#include <QMutex>
#include <QObject>
#include <QStringList>

#include <optional>

namespace tessaly {

class CloudContainer;

// The cloud key-value store: typed values under text keys, kept in the container's database
// and shared by every instance on the same container. A typed read of a key that holds
// another type gives none. Writes are committed at once; other instances learn of them
// through didChangeExternally().
//
// Callable from any thread; the signal is emitted on the thread that owns the container.
class CloudKeyValueStore : public QObject {
    Q_OBJECT
public:
    explicit CloudKeyValueStore(CloudContainer &container);

    std::optional<CloudValue> object(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<int64_t> longLong(const QString &key) const;
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<QDateTime> date(const QString &key) const;
    std::optional<QStringList> stringArray(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    // Every key that holds a value, in key order.
    QStringList keys() const;

    Result<void> setObject(const QString &key, const CloudValue &value);
    Result<void> setString(const QString &key, const QString &value);
    Result<void> setLongLong(const QString &key, int64_t value);
    Result<void> setBool(const QString &key, bool value);
    // None removes the key.
    Result<void> setDate(const QString &key, const std::optional<QDateTime> &value);
    Result<void> setStringArray(const QString &key, const std::optional<QStringList> &value);
    Result<void> setData(const QString &key, const QByteArray &value);
    Result<void> removeObject(const QString &key);

    // Brings in what other instances wrote since we last looked (announcing it through
    // didChangeExternally()). Our writes are already stored, so there is nothing to push.
    // False when the container's database cannot be read.
    bool synchronize();

    // Looks for keys written or removed by other instances since the last look; emits
    // didChangeExternally() with them when there are any, and returns them.
    QStringList checkForExternalChanges();

Q_SIGNALS:
    // Keys that another instance on the same container changed or removed.
    void didChangeExternally(const QStringList &changedKeys);

private:
    Result<void> write(const QString &key, const std::optional<CloudValue> &value);
    std::optional<QStringList> changedSinceLastLook();

    CloudContainer &m_container;
    QMutex m_lookMutex;
    int64_t m_lastSeenSequence = 0;
};

} // namespace tessaly
