/*
 * Runs the shared cloud conformance tests against a real container in a temporary folder. The
 * first request for a user opens a container instance on that folder, builds a service over it and
 * signs the user in; later requests return the same service. All services share one manual clock
 * and one set of lowered limits, so advancing time affects every user at once. Damage to stored
 * records bypasses the services through a separate SQLite connection.
 */
#pragma once

#include "tests/Cloud/CloudBackendUnderTest.h"

#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/CloudStatement.h"
#include "Platform/Cloud/ContainerCloudService.h"

#include "Core/ManualClock.h"

#include "tests/support/TaskWait.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <sqlite3.h>

#include <map>

namespace tessaly::test {

// The embedded container back-end: one container folder, one container instance and service per
// user (as separate library instances on one folder are).
class EmbeddedCloudBackend final : public CloudBackendUnderTest {
public:
    EmbeddedCloudBackend() { m_limits = limits(); }

    static ContainerLimits limits()
    {
        ContainerLimits limits;
        limits.maxRecordsPerModify = kTestMaxRecordsPerModify;
        limits.maxRequestBytes = kTestMaxRequestBytes;
        limits.maxAssetBytes = kTestMaxAssetBytes;
        limits.assetGracePeriod = kTestAssetGrace;
        limits.extraRecordTypes[kTestNoteType] = { { QStringLiteral("title"), CloudFieldKind::string },
            { QStringLiteral("parent"), CloudFieldKind::reference } };
        return limits;
    }

    QString folder() const { return m_dir.path() + QStringLiteral("/container"); }

    // The map is keyed by the name first asked for, not by who is signed in now: a test that signs
    // a service out gets it back signed out. The reference stays valid as long as the backend,
    // since the service lives on the heap.
    ContainerCloudService &service(const QString &user)
    {
        auto found = m_instances.find(user);
        if (found == m_instances.end()) {
            auto container = CloudContainer::open(folder());
            if (!container)
                qFatal("cannot open the test container: %s", qPrintable(container.error().message));
            Instance instance { std::move(container).value(), nullptr };
            instance.service
                = std::make_unique<ContainerCloudService>(*instance.container, m_clock, m_limits);
            instance.service->setSignedInUser(user);
            found = m_instances.emplace(user, std::move(instance)).first;
        }
        return *found->second.service;
    }

    CloudService &as(const QString &user) override { return service(user); }

    void advance(std::chrono::milliseconds by) override { m_clock.advance(by); }

    // The token's first eight bytes are read as a big-endian sequence number, so it must hold at
    // least eight; bytes 00 00 00 00 00 00 00 05 compact through 5.
    void compactThrough(const QByteArray &token) override
    {
        const qint64 seq = qFromBigEndian<qint64>(token.constData());
        auto done = static_cast<ContainerCloudService &>(service(QStringLiteral("maintenance"))).compact(seq);
        if (!wait(done).ok())
            qFatal("compaction failed");
    }

    int sweepAssets() override
    {
        auto swept = service(QStringLiteral("maintenance")).sweepAssets();
        const auto result = wait(swept);
        // -1 marks a failed sweep, so it can't be mistaken for 0, a sweep that removed nothing.
        return result.ok() ? result.value() : -1;
    }

    void damageRecord(const QString &owner, const QString &zone, const QString &record) override
    {
        // The statement is local to the lambda, so it is gone before sql() closes the connection.
        // A record that doesn't exist matches no row and raises no error.
        sql([&](sqlite3 *db) {
            CloudStatement update(db,
                "UPDATE records SET fields = x'00ff00ff' WHERE name = ?3 AND zone ="
                " (SELECT id FROM zones WHERE owner = ?1 AND name = ?2)");
            update.bind(1, owner);
            update.bind(2, zone);
            update.bind(3, record);
            update.run();
        });
    }

    // Runs f on a connection of the test's own.
    template<class F>
    void sql(F f)
    {
        sqlite3 *db = nullptr;
        // Without SQLITE_OPEN_CREATE the database must already exist, so some service has to have
        // been requested first.
        sqlite3_open_v2(QFile::encodeName(folder() + QStringLiteral("/container.sqlite")).constData(), &db,
            SQLITE_OPEN_READWRITE, nullptr);
        // Waits up to ten seconds for a lock held by one of the services' own connections.
        sqlite3_busy_timeout(db, 10000);
        f(db);
        sqlite3_close(db);
    }

private:
    // Members are destroyed in reverse order, so the service goes before the container it was
    // built on.
    struct Instance {
        std::unique_ptr<CloudContainer> container;
        std::unique_ptr<ContainerCloudService> service;
    };
    // Declared before the instances, so the folder is deleted only after every container in it is
    // destroyed.
    QTemporaryDir m_dir;
    ManualClock m_clock;
    ContainerLimits m_limits;
    std::map<QString, Instance> m_instances;
};

} // namespace tessaly::test
