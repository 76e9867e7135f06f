#pragma once

#include "Telemetry/UbiquitousKeyValueStoring.h"

namespace tessaly {

class CloudKeyValueStore;

// Telemetry's key-value store over the cloud container's store. Without a store (no container
// could be opened) every read gives none and writes are dropped.
class SystemUbiquitousKeyValueStore final : public UbiquitousKeyValueStoring {
public:
    explicit SystemUbiquitousKeyValueStore(CloudKeyValueStore *store = nullptr);

    void synchronize() override;
    std::optional<QString> string(const QString &key) const override;
    void setString(const QString &value, const QString &key) override;
    std::optional<QDateTime> date(const QString &key) const override;
    void setDate(const std::optional<QDateTime> &value, const QString &key) override;
    std::optional<QStringList> stringArray(const QString &key) const override;
    void setStringArray(const std::optional<QStringList> &value, const QString &key) override;
    void observeExternalChanges(QObject *context, std::function<void()> callback) override;

private:
    CloudKeyValueStore *m_store;
};

} // namespace tessaly
