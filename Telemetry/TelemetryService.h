#pragma once

#include "Core/Result.h"
#include "Telemetry/ProductScreen.h"
#include "Telemetry/TelemetryEnvelope.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace tessaly {

class Clock;

// The facade through which every part of the program records telemetry. Each call builds one
// envelope and hands it to the hub on the hub's own thread, so callers on any thread never
// wait; recording never fails for the caller. Also answers remote feature flags.
class TelemetryService {
public:
    using Properties = QMap<QString, QString>;

    static void track(const QString &name, const Properties &properties = {});
    // Records "<typeName>: <description>" as a message at error level.
    static void captureError(
        const QString &typeName, const QString &description, const Properties &properties = {});
    static void captureError(const Error &error, const Properties &properties = {});
    static void captureMessage(
        const QString &message, TelemetryLevel level, const Properties &properties = {});
    static void addBreadcrumb(const QString &message, const QString &category, TelemetryLevel level);
    static void submitFeedback(const QString &report, const std::optional<QString> &contactEmail,
        const QList<TelemetryAttachment> &attachments);
    // The same, telling `answered` on the hub's (the main) thread whether a configured provider
    // took the report; a report no provider takes is dropped.
    static void submitFeedback(const QString &report, const std::optional<QString> &contactEmail,
        const QList<TelemetryAttachment> &attachments, std::function<void(bool accepted)> answered);
    static void submit(const TelemetryEnvelope &envelope);
    static void setContactEmail(const std::optional<QString> &email);
    static std::optional<ProductScreen> currentScreen();
    static void setCurrentScreen(ProductScreen screen);
    static void setUserConsent(bool granted);
    // Only tester builds accept a contact e-mail; it is trimmed, and an empty one is none.
    static std::optional<QString> normalizedContactEmail(const std::optional<QString> &email);

    // Remote feature flags: false for every key until an evaluator is registered (and always
    // under a test host, where none is). The evaluator runs under a lock and must not call
    // setFeatureFlagEvaluator().
    static void setFeatureFlagEvaluator(std::function<bool(const QString &)> evaluator);
    static bool isFeatureEnabled(const QString &flagKey);
    // Whether a flag service answers isFeatureEnabled() at all (none: every flag reads off).
    static bool hasFeatureFlags();

    // The "source" of every envelope the facade builds.
    static QString sourcePlatform();

    // The clock telemetry reads the time from; the system clock unless a test installs its own.
    static Clock &clock();
    static void setClockForTesting(Clock *clock);
    // Forgets the remembered screen and the flag evaluator (tests).
    static void resetForTesting();
};

} // namespace tessaly
