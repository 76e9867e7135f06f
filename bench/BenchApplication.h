#pragma once

#include <QCoreApplication>

#include <string>

namespace tessaly::bench {

// The one application object of a benchmark executable, made at the first call (benchmarks
// start from Google Benchmark's own main, which makes none). Database and file work needs its
// event loop; it lives until the process ends.
inline QCoreApplication &application(const char *executableName)
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static std::string name = executableName; // QCoreApplication keeps pointing at argv
        static char *argv[] = { name.data(), nullptr };
        new QCoreApplication(argc, argv);
    }
    return *QCoreApplication::instance();
}

} // namespace tessaly::bench
