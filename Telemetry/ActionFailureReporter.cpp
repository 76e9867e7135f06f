/*
 * Sends one failed action down three paths in a fixed order: the local log, the analytics event
 * and the crash-report item. The two overloads share the log line and differ in what they can say
 * about the cause, an error code or a plain sentence.
 */
#include "Telemetry/ActionFailureReporter.h"

#include "Telemetry/AnalyticsEvent.h"
#include "Telemetry/TelemetryService.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace tessaly {

namespace {

Q_LOGGING_CATEGORY(lcActionFailure, "halvrn7.tessaly.actionFailure")

void logFailure(const QString &operation, const std::source_location &where)
{
    // Module and file name, as the log line has always shown them; no error text or reason.
    const QString file = QFileInfo(QString::fromUtf8(where.file_name())).fileName();
    // Gives, for example, "Action Failed [mac_grid_seal_save] from Tessaly/Grid.cpp:12"; noquote()
    // keeps Qt from putting the text in quotation marks.
    qCCritical(lcActionFailure).noquote() << QStringLiteral("Action Failed [%1] from %2:%3")
                                                 .arg(operation, QStringLiteral("Tessaly/") + file)
                                                 .arg(where.line());
}

} // namespace

void ActionFailureReporter::report(
    const QString &operation, const Error &error, const QString &domain, std::source_location where)
{
    logFailure(operation, where);
    // Analytics gets just the domain and code, such as "tessaly.Error:7"; the error's message goes
    // to captureError() alone.
    TelemetryService::track(QString::fromLatin1(AnalyticsEvent::Name::actionFailed),
        { { QStringLiteral("operation"), operation },
            { QStringLiteral("reason"), domain + QLatin1Char(':') + QString::number(error.code) } });
    TelemetryService::captureError(domain, error.message, { { QStringLiteral("operation"), operation } });
}

void ActionFailureReporter::report(
    const QString &operation, const QString &reason, std::source_location where)
{
    logFailure(operation, where);
    TelemetryService::track(QString::fromLatin1(AnalyticsEvent::Name::actionFailed),
        { { QStringLiteral("operation"), operation }, { QStringLiteral("reason"), reason } });
    // With no Error at hand, the reason itself becomes the crash-report message, at error level.
    TelemetryService::captureMessage(
        reason, TelemetryLevel::error, { { QStringLiteral("operation"), operation } });
}

} // namespace tessaly
