#pragma once

#include <QStringList>

namespace tessaly {

// Other desktops offer at launch to move the program into their applications folder, and the
// moved copy ejects the disk image it came from. A Linux installation is the package manager's:
// nothing is moved, and "--eject-volume" (which would eject whatever path it is given) is never
// acted on. The launch arguments of such a move are accepted and dropped, so a launcher that
// still passes them starts the program instead of failing on unknown options.
struct ApplicationsMover {
    // `arguments` without the program name: "--moved-to-applications" and "--eject-volume" with
    // the argument that follows it (when there is one) left out, everything else in order.
    static QStringList withoutMoveArguments(const QStringList &arguments);
};

} // namespace tessaly
