#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

namespace tessaly::test {

// A temporary home for this process: HOME and the XDG folders point into it, so that settings,
// the library, caches and the runtime folder never touch the user's own. The caller keeps the
// folder alive for as long as the process may write there.
inline QTemporaryDir *makeIsolatedHome(const QString &namePrefix)
{
    auto *home = new QTemporaryDir(QDir::tempPath() + QLatin1Char('/') + namePrefix + QStringLiteral("-XXXXXX"));
    const QByteArray root = home->path().toLocal8Bit();
    const auto set = [&](const char *name, const char *sub) {
        const QByteArray path = root + sub;
        QDir().mkpath(QString::fromLocal8Bit(path));
        ::setenv(name, path.constData(), 1);
    };
    set("HOME", "");
    set("XDG_DATA_HOME", "/.local/share");
    set("XDG_CONFIG_HOME", "/.config");
    set("XDG_CACHE_HOME", "/.cache");
    set("XDG_STATE_HOME", "/.local/state");
    set("XDG_RUNTIME_DIR", "/run");
    QFile::setPermissions(home->path() + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    set("XDG_PICTURES_DIR", "/Pictures");
    return home;
}

} // namespace tessaly::test
