#pragma once

// The cloud two sync nodes share, as the convergence suite sees it: the arguments that point a
// node at it, and whether it holds a live record of a name (read past the nodes, on the cloud's
// own storage).

#include "tests/Sync/SyncNodeProcess.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <ostream>

namespace tessaly::test {

class SyncNodeCloud {
public:
    virtual ~SyncNodeCloud() = default;
    virtual QStringList nodeArguments() const = 0;
    virtual bool holds(const QString &recordName) const = 0;
    // The names of every live record the cloud holds for the user.
    virtual QSet<QString> liveRecords() const = 0;
    // The digests (hex) of the user's assets that some record still refers to.
    virtual QSet<QString> referencedAssets() const = 0;
};

struct SyncNodeCloudFactory {
    const char *name;
    // Makes the cloud; root is the test's temporary folder.
    std::function<std::unique_ptr<SyncNodeCloud>(const QString &root)> make;
};

// The test's name shows the back-end, not the factory's bytes.
inline void PrintTo(const SyncNodeCloudFactory &factory, std::ostream *out)
{
    *out << factory.name;
}

// The embedded container: a folder below the test's own.
class EmbeddedSyncNodeCloud final : public SyncNodeCloud {
public:
    explicit EmbeddedSyncNodeCloud(const QString &root)
        : m_folder(root + QStringLiteral("/container"))
    {
    }
    QStringList nodeArguments() const override { return { QStringLiteral("--container"), m_folder }; }
    bool holds(const QString &recordName) const override
    {
        return readContainer(m_folder).present.contains(recordName);
    }
    QSet<QString> liveRecords() const override { return readContainer(m_folder).present; }
    QSet<QString> referencedAssets() const override { return readContainer(m_folder).referencedAssets; }

private:
    QString m_folder;
};

} // namespace tessaly::test
