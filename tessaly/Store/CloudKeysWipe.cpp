/*
 * Forwards key removal and synchronisation to a cloud key-value store, turning a failed result
 * into a std::runtime_error.
 */
#include "tessaly/Store/CloudKeysWipe.h"

#include "Platform/Cloud/CloudKeyValueStore.h"

#include <stdexcept>

namespace tessaly {

// Only the reference is kept, so the store must outlive this object.
CloudKeysWipe::CloudKeysWipe(CloudKeyValueStore &store)
    : m_store(store)
{
}

void CloudKeysWipe::removeObject(const QString &key)
{
    const Result<void> removed = m_store.removeObject(key);
    if (!removed)
        throw std::runtime_error(
            QStringLiteral("removing %1 failed: %2").arg(key, removed.error().message).toStdString());
}

void CloudKeysWipe::synchronize()
{
    if (!m_store.synchronize())
        throw std::runtime_error("the cloud key-value store cannot be read");
}

} // namespace tessaly
