#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "tests/support/IsolatedHome.h"

#include <cstdlib>
#include <string>

namespace tessaly::bench {

// A benchmark's settings, library and caches go to a home of its own for the process, never the
// user's: the engines it times write their state through QSettings and the standard folders.
inline void isolateUserFolders()
{
    static QTemporaryDir *home = nullptr;
    if (home)
        return;
    home = test::makeIsolatedHome(QStringLiteral("tessaly-bench"));
    std::atexit([] { delete home; });
}

// The one application object of a benchmark executable, made at the first call (benchmarks
// start from Google Benchmark's own main, which makes none). Database and file work needs its
// event loop; it lives until the process ends.
inline QCoreApplication &application(const char *executableName)
{
    if (!QCoreApplication::instance()) {
        isolateUserFolders();
        static int argc = 1;
        static std::string name = executableName; // QCoreApplication keeps pointing at argv
        static char *argv[] = { name.data(), nullptr };
        new QCoreApplication(argc, argv);
    }
    return *QCoreApplication::instance();
}

// The same for benchmarks that draw text or images, which needs a GUI application; it runs on
// the offscreen platform.
inline QGuiApplication &guiApplication(const char *executableName)
{
    if (!QCoreApplication::instance()) {
        isolateUserFolders();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static std::string name = executableName;
        static char *argv[] = { name.data(), nullptr };
        new QGuiApplication(argc, argv);
    }
    return *qobject_cast<QGuiApplication *>(QCoreApplication::instance());
}

// The same for benchmarks that open windows of the program (offscreen).
inline QApplication &widgetApplication(const char *executableName)
{
    if (!QCoreApplication::instance()) {
        isolateUserFolders();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static std::string name = executableName;
        static char *argv[] = { name.data(), nullptr };
        new QApplication(argc, argv);
    }
    return *qobject_cast<QApplication *>(QCoreApplication::instance());
}

} // namespace tessaly::bench
