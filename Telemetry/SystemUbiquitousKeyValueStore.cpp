/*
 * Forwards telemetry's key-value calls to the cloud store behind a pointer that may be null,
 * checking it in each method so that callers need no special case.
 */
#include "Telemetry/SystemUbiquitousKeyValueStore.h"

#include "Platform/Cloud/CloudKeyValueStore.h"

namespace tessaly {

// The store is borrowed, not owned: it must outlive this object, since later calls use the raw
// pointer.
SystemUbiquitousKeyValueStore::SystemUbiquitousKeyValueStore(CloudKeyValueStore *store)
    : m_store(store)
{
}

void SystemUbiquitousKeyValueStore::synchronize()
{
    if (m_store)
        m_store->synchronize();
}

std::optional<QString> SystemUbiquitousKeyValueStore::string(const QString &key) const
{
    return m_store ? m_store->string(key) : std::nullopt;
}

void SystemUbiquitousKeyValueStore::setString(const QString &value, const QString &key)
{
    // The two interfaces order key and value differently. The result is discarded because this
    // interface has no way to report a failed write.
    if (m_store)
        (void)m_store->setString(key, value);
}

std::optional<QDateTime> SystemUbiquitousKeyValueStore::date(const QString &key) const
{
    return m_store ? m_store->date(key) : std::nullopt;
}

void SystemUbiquitousKeyValueStore::setDate(const std::optional<QDateTime> &value, const QString &key)
{
    if (m_store)
        (void)m_store->setDate(key, value);
}

std::optional<QStringList> SystemUbiquitousKeyValueStore::stringArray(const QString &key) const
{
    return m_store ? m_store->stringArray(key) : std::nullopt;
}

void SystemUbiquitousKeyValueStore::setStringArray(
    const std::optional<QStringList> &value, const QString &key)
{
    if (m_store)
        (void)m_store->setStringArray(key, value);
}

void SystemUbiquitousKeyValueStore::observeExternalChanges(QObject *context, std::function<void()> callback)
{
    if (!m_store)
        return;
    // With context as receiver, Qt runs the callback in context's thread and drops the connection
    // when context is destroyed. The list the signal carries is ignored, so the callback must look
    // up what it needs itself.
    QObject::connect(m_store, &CloudKeyValueStore::didChangeExternally, context,
        [callback = std::move(callback)](const QStringList &) { callback(); });
}

} // namespace tessaly
