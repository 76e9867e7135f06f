/*
 * Finds the pictures folder by trying an environment variable, then a line of the user's
 * configuration file, then a default below the home folder. Values from the first two pass through
 * expand(), whose empty result means "not usable, try the next source". Nothing here checks that
 * the resulting folder exists.
 */
#include "Ingestion/XdgUserDirs.h"

#include <QDir>
#include <QFile>

namespace tessaly {

namespace {

QString homeOf(const QProcessEnvironment &environment)
{
    const QString home = environment.value(QStringLiteral("HOME"));
    return home.isEmpty() ? QDir::homePath() : home;
}

// With home "/home/u", "$HOME/Bilder" becomes "/home/u/Bilder"; dropping five characters keeps the
// slash. Other forms such as "${HOME}/x" are not expanded and are refused as relative paths.
QString expand(QString value, const QString &home)
{
    if (value.startsWith(QLatin1String("$HOME/")) || value == QLatin1String("$HOME"))
        value = home + value.mid(5);
    if (!QDir::isAbsolutePath(value))
        return {};
    return QDir::cleanPath(value);
}

} // namespace

QString XdgUserDirs::parseUserDirsValue(const QString &fileText, const QString &key, const QString &home)
{
    const QStringList lines = fileText.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        // The equals sign is part of the comparison, so a longer key that merely begins with this
        // one does not match.
        if (line.startsWith(QLatin1Char('#')) || !line.startsWith(key + QLatin1Char('=')))
            continue;
        QString value = line.mid(key.size() + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        value.replace(QLatin1String("\\\""), QLatin1String("\""));
        value.replace(QLatin1String("\\\\"), QLatin1String("\\"));
        // The first line with the key settles the result, even when expand() refuses its value.
        return expand(value, home);
    }
    return {};
}

QString XdgUserDirs::picturesDirectory(const QProcessEnvironment &environment)
{
    const QString home = homeOf(environment);
    const QString fromVariable = expand(environment.value(QStringLiteral("XDG_PICTURES_DIR")), home);
    if (!fromVariable.isEmpty())
        return fromVariable;
    QString configHome = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    // A relative path counts as unset, so the lookup does not depend on the working directory.
    if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome))
        configHome = home + QStringLiteral("/.config");
    QFile file(configHome + QStringLiteral("/user-dirs.dirs"));
    // The file is a few lines; anything large is not the file this format describes.
    if (file.open(QIODevice::ReadOnly) && file.size() < 64 * 1024) {
        const QString value
            = parseUserDirsValue(QString::fromUtf8(file.readAll()), QStringLiteral("XDG_PICTURES_DIR"), home);
        // A value of "$HOME/" alone means the folder is switched off; fall back as the tool does.
        if (!value.isEmpty() && QDir::cleanPath(value) != QDir::cleanPath(home))
            return value;
    }
    return home + QStringLiteral("/Pictures");
}

QString XdgUserDirs::screenshotsDirectory(const QProcessEnvironment &environment)
{
    return picturesDirectory(environment) + QStringLiteral("/Screenshots");
}

} // namespace tessaly
