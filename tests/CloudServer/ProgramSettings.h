#pragma once

#include "tests/CloudPostgres/PostgresCloudBackend.h"

#include "Platform/Cloud/Postgres/PostgresSettings.h"

#include <QMap>
#include <QSettings>
#include <QVariant>

namespace tessaly::test {

// Keys of the program's own settings file (in the isolated HOME), set for one test and removed
// at its end.
class ProgramSettings {
public:
    explicit ProgramSettings(QMap<QString, QVariant> values)
        : m_values(std::move(values))
    {
        QSettings settings(QStringLiteral("halvrn7"), QStringLiteral("Tessaly"));
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
    }
    ~ProgramSettings()
    {
        QSettings settings(QStringLiteral("halvrn7"), QStringLiteral("Tessaly"));
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
            settings.remove(it.key());
        settings.sync();
    }
    ProgramSettings(const ProgramSettings &) = delete;
    ProgramSettings &operator=(const ProgramSettings &) = delete;

private:
    QMap<QString, QVariant> m_values;
};

// The settings that make the private server's database the program's cloud, signed in as user.
inline QMap<QString, QVariant> serverSettings(const PostgresCloudBackend &server, const QString &user)
{
    return { { QStringLiteral("cloud.backend"), QStringLiteral("postgres") },
        { PostgresSettings::hostKey(), server.server().host },
        { PostgresSettings::portKey(), server.server().port },
        { PostgresSettings::databaseKey(), server.database() }, { PostgresSettings::userKey(), user } };
}

// The live screenshot records `user` has on the server; -1 when the count cannot be read.
inline int64_t screenshotsOnTheServer(PostgresCloudBackend &server, const QString &user)
{
    PostgresStatement count(server.admin().connection(),
        "SELECT count(*) FROM tessaly.records r JOIN tessaly.zones z ON z.id = r.zone"
        " WHERE z.owner = $1 AND r.type = 'Screenshot' AND NOT r.deleted");
    count.bind(1, user);
    return count.step() ? count.int64(0) : -1;
}

} // namespace tessaly::test
