#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace tessaly::test {

// The environment of a `tessaly` child process that keeps to `home`: its XDG folders and the
// library below it, the shell's info lines on stderr, and the X display of the run.
inline QProcessEnvironment tessalyProcessEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("TESSALY_DATA_HOME"), home + QStringLiteral("/library"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("halvrn7.tessaly.*.info=true"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

} // namespace tessaly::test
