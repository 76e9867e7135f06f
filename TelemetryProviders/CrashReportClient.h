#pragma once

#include "Core/Json.h"
#include "Telemetry/TelemetryAttachment.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tessaly {

class TelemetrySender;
class TelemetrySpool;

// Our crash-report client: events (messages, crashes, hangs) with tags, contexts and
// fingerprints, structured log records, breadcrumbs, users, user feedback with attachments,
// before-send and before-breadcrumb hooks. Every free text it writes out (messages, log
// bodies, attribute, tag, context and breadcrumb values) passes through the event redactor,
// so home-folder paths and e-mail addresses never leave unredacted. Items go to the local
// spool, and to the service only when a valid https DSN is configured. Callable from any thread.
class CrashReportClient {
public:
    struct Frame {
        QString function;
        QString symbolAddress;
        bool inApp = false;
    };
    struct Exception {
        QString type;
        QString value;
        QString mechanismType;
        std::optional<QList<Frame>> stacktrace;
    };
    struct Breadcrumb {
        QString level;
        QString category;
        QString message;
        QMap<QString, QString> data;
    };
    struct User {
        QString id;
        std::optional<QString> email;
    };
    struct Event {
        QString eventID;
        QString level;
        QString message;
        QMap<QString, QString> tags;
        QMap<QString, QMap<QString, QString>> contexts;
        QStringList fingerprint;
        QList<Exception> exceptions;
    };
    struct Feedback {
        QString message;
        std::optional<QString> email;
        QString source;
        std::optional<QString> associatedEventID;
        QList<TelemetryAttachment> attachments;
    };
    struct Options {
        QString dsn;
        QString environment;
        std::optional<QString> releaseName;
        std::optional<QString> dist;
        bool enableCrashHandler = true;
        bool enableUncaughtExceptionReporting = true;
        bool enableSigtermReporting = false;
        bool sendDefaultPii = false;
        double tracesSampleRate = 0;
        bool enableCaptureFailedRequests = false;
        bool enableMetrics = false;
        bool enableMetricKit = false;
        bool enableAppHangTracking = true;
        double appHangTimeoutInterval = 0.2;
        bool enableWatchdogTerminationTracking = true;
        bool enableAutoSessionTracking = true;
        bool attachStacktrace = true;
        int maxBreadcrumbs = 200;
        bool enableLogs = true;
        // None drops the item.
        std::function<std::optional<Event>(Event)> beforeSend;
        std::function<std::optional<Breadcrumb>(Breadcrumb)> beforeBreadcrumb;
    };

    // The text our client puts in its own test crash.
    static QString testCrashText()
    {
        return QStringLiteral("This is a test crash triggered by the crash reporter");
    }

    CrashReportClient(std::shared_ptr<TelemetrySpool> spool, std::shared_ptr<TelemetrySender> sender);

    void start(Options options);
    void close();
    bool isEnabled() const;
    bool sendsToService() const;

    void setTag(const QString &key, const QString &value);
    void setUser(const std::optional<User> &user);
    // Returns the event's identifier (32 hexadecimal digits), or none when it was not recorded.
    std::optional<QString> captureMessage(const QString &message, const QString &level,
        const QMap<QString, QMap<QString, QString>> &contexts, const QStringList &fingerprint);
    // Crashes and hangs found by other parts of the program.
    std::optional<QString> captureEvent(Event event);
    void log(const QString &level, const QString &body, const QMap<QString, QString> &attributes);
    void addBreadcrumb(Breadcrumb breadcrumb);
    void captureFeedback(const Feedback &feedback);

private:
    JsonValue eventJson(const Event &event) const;
    void emitItem(const QString &type, JsonValue payload);

    std::shared_ptr<TelemetrySpool> m_spool;
    std::shared_ptr<TelemetrySender> m_sender;
    mutable QMutex m_mutex;
    std::optional<Options> m_options;
    bool m_enabled = false;
    QMap<QString, QString> m_tags;
    std::optional<User> m_user;
    QList<Breadcrumb> m_breadcrumbs;
};

} // namespace tessaly
