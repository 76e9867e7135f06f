#pragma once

#include <QString>

class QCoreApplication;

namespace tessaly {

// The names that place our settings ("halvrn7"/"Tessaly" in QSettings) and identify the
// program; set once on the application object before anything reads settings or paths.
struct AppIdentity {
    static QString organizationName();
    static QString applicationName();
    static QString version();
    static QString buildChannel();
    static void applyTo(QCoreApplication &app);
};

} // namespace tessaly
