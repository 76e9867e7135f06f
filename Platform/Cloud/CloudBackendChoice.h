#pragma once

#include <QString>

class QSettings;

namespace tessaly {

// Which cloud back-end this run syncs through. Sync is the user's choice: without a configured
// cloud there is none, and the program runs as a library on this machine alone.
struct CloudBackendChoice {
    enum class Kind {
        // No cloud: the account reads as "no account", nothing is queued for upload.
        none,
        // The container folder at containerPath, shared by the libraries pointed at it.
        embedded,
        // A PostgreSQL server, as the "cloud.postgres.*" settings name it (read and checked by
        // the server back-end's own library, which the composition root links).
        postgres,
    };
    Kind kind = Kind::none;
    QString containerPath;
    // Why the choice is none although something was asked for, for the log; empty otherwise.
    QString reason;

    // The settings keys and the environment variable tests use to force a back-end.
    static QString backendSettingKey() { return QStringLiteral("cloud.backend"); }
    // The container folder's key, which the key-value store reads too.
    static QString containerPathSettingKey();
    static constexpr auto environmentVariable = "TESSALY_CLOUD_BACKEND";

    // settingBackend: "cloud.backend" ("embedded", "postgres", "none"; empty means embedded when
    // a container path is set). environmentBackend, when set, overrides the setting.
    static CloudBackendChoice choose(
        const QString &settingBackend, const QString &containerPath, const QString &environmentBackend);
    // The same from these settings (the program's own) and the environment.
    static CloudBackendChoice fromSettings(const QSettings &settings);
};

} // namespace tessaly
