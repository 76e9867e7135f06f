#pragma once

#include <QString>

#include <optional>

namespace tessaly {

// The folder this program shares with its companions (the desktop widget): files only, the two
// sides never talk directly. It is "<library folder>/AppGroup", private to the user: mode 0700,
// and refused (absent) when a symbolic link stands in its place or another user owns it. Files
// written there get mode 0600.
//
// Besides the "Widget" folder it holds the group's settings file (the shared "defaults").
class AppGroup {
public:
    AppGroup() = delete;

    // "group.halvrn7.tessaly": names the shared settings and, on other desktops, the container.
    static constexpr auto identifier = "group.halvrn7.tessaly";

    // The container, made on first use; absent when it cannot be made or is refused. Resolved
    // each time it is asked.
    static std::optional<QString> containerURL();
    // The group's settings file inside the container (an INI file read through QSettings);
    // absent without a container.
    static std::optional<QString> defaultsFile();

    // Tests only: the container is this folder instead (empty: the library folder's again).
    static void setContainerForTesting(const QString &folder);
};

} // namespace tessaly
