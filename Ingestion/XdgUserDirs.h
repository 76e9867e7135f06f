#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace tessaly {

// The user's pictures folder as xdg-user-dir reports it, read without running the tool: the
// XDG_PICTURES_DIR variable, else its line in "$XDG_CONFIG_HOME/user-dirs.dirs" (by default
// "~/.config/user-dirs.dirs"), else "$HOME/Pictures". Only absolute paths and paths below
// "$HOME/" are accepted, as the file's own format allows. Blocking (reads a small file).
class XdgUserDirs {
public:
    static QString picturesDirectory(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // "<pictures>/Screenshots", where GNOME and KDE keep the desktop's own screenshots.
    static QString screenshotsDirectory(
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // One value of user-dirs.dirs text ("XDG_PICTURES_DIR"); empty when absent or not allowed.
    static QString parseUserDirsValue(const QString &fileText, const QString &key, const QString &home);
};

} // namespace tessaly
