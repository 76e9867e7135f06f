#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace tessaly {

// What a launch of the program asks for, from its own command line or forwarded by a later copy:
// "--relaunch", deep links "tessaly://shot/<UUID>", share links "tessaly://share/…" and files to
// import (paths or file: URLs).
//
// Forwarded arguments are outside input. Each argument is checked on its own; a bad one is
// dropped with its reason and the rest still count:
// - at most `maxArguments` arguments of at most `maxArgumentLength` characters, no control
//   characters;
// - a "tessaly:" link must be a deep link with a canonical UUID, or a share link (kept as parsed
//   and checked by the sharing side, which tells the user when it refuses one);
// - a file must be given by an absolute path (relative paths only on the program's own command
//   line, against its working directory); it is kept as its canonical path when it resolves,
//   else as given. Folders, missing and unreadable files are kept too: the import that receives
//   them reads only regular image files and tells the user what it could not import;
// - any other option or URL scheme is refused.
struct LaunchArguments {
    static constexpr int maxArguments = 256;
    static constexpr int maxArgumentLength = 4096;

    bool relaunch = false;
    // Deep links and file URLs, in the order given.
    QList<QUrl> urls;
    // One line per refused argument, for the log ("bad deep link", "relative path", ...).
    QStringList refusals;
    // "tessaly:" links that name no screenshot, as given: forwarded, so that the copy the user
    // sees tells them (it refuses them again itself).
    QStringList badLinks;

    // `workingDirectory` empty: relative paths are refused (forwarded arguments).
    static LaunchArguments parse(const QStringList &arguments, const QString &workingDirectory = {});

    // The argument list to forward to the first copy (absolute paths, links, "--relaunch", then
    // the bad links).
    QStringList toForward() const;
};

// The screenshot a "tessaly://shot/<UUID>" link names: scheme and host exactly, the first path
// component a UUID; none for anything else.
std::optional<QUuid> deepLinkScreenshotId(const QUrl &url);

} // namespace tessaly
