/*
 * Chooses which QSettings store to open, copying the mutex-guarded test path out first so that the
 * lock is not held while the store opens.
 */
#include "Telemetry/TelemetryDefaults.h"

#include <QMutex>

namespace tessaly {

namespace {
QMutex g_mutex;
QString g_testFile;
} // namespace

std::unique_ptr<QSettings> TelemetryDefaults::open(const std::optional<QString> &suiteName)
{
    QString testFile;
    {
        QMutexLocker locker(&g_mutex);
        testFile = g_testFile;
    }
    const bool suite = suiteName && !suiteName->isEmpty();
    if (!testFile.isEmpty()) {
        // With test path "/tmp/t.ini" and suite "abc" this gives "/tmp/t.ini.abc"; an absent or
        // empty suite uses the path itself.
        const QString path = suite ? testFile + QLatin1Char('.') + *suiteName : testFile;
        return std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
    return std::make_unique<QSettings>(
        QStringLiteral("halvrn7"), suite ? *suiteName : QStringLiteral("Tessaly"));
}

void TelemetryDefaults::setFileForTesting(const QString &iniPath)
{
    QMutexLocker locker(&g_mutex);
    g_testFile = iniPath;
}

} // namespace tessaly
