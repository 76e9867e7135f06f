#pragma once

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

namespace tessaly {

// The settings store ("user defaults") telemetry keeps its keys in: the program's QSettings
// ("halvrn7"/"Tessaly"), a named suite beside it, or in tests a file chosen by the test.
// Each call opens a fresh QSettings, which is what makes it safe from any thread.
class TelemetryDefaults {
public:
    static std::unique_ptr<QSettings> open(const std::optional<QString> &suiteName = std::nullopt);
    // Tests point every later open() at an INI file (and suites at files beside it); an empty
    // path goes back to the program's settings.
    static void setFileForTesting(const QString &iniPath);
};

} // namespace tessaly
