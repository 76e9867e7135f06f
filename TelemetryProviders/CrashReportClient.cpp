/*
 * Collects tags, a user and breadcrumbs, and turns events, logs and feedback into JSON items.
 * Events pass through captureEvent(), which fills in the identifier and tags and runs the
 * before-send hook, then through eventJson(), which adds the shared state; logs and feedback build
 * their payload directly. All of them end in emitItem(), which writes to the spool and then, if
 * the DSN is usable, queues a post. Nothing is recorded until start() has supplied options, and
 * close() stops recording again. One non-recursive mutex guards the shared state, so hooks and
 * other locking methods run with it released.
 */
#include "TelemetryProviders/CrashReportClient.h"

#include "Core/Clock.h"
#include "Telemetry/EventRedactor.h"
#include "Telemetry/TelemetryService.h"
#include "TelemetryProviders/TelemetrySender.h"
#include "TelemetryProviders/TelemetrySpool.h"

#include <QUrl>
#include <QUuid>

namespace tessaly {

namespace {

// The length limit given to the redactor for texts that may be long, such as messages and stack
// frames. Calls that pass no limit use the redactor's own default.
constexpr int kLongValue = 8000;

// Only the values are redacted; the keys are written as given.
JsonValue redactedMap(const QMap<QString, QString> &map, int maxLength = kLongValue)
{
    JsonValue json = JsonValue::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        json.insert(it.key(), EventRedactor::redact(it.value(), maxLength));
    return json;
}

// https://<public key>@<host>/<project id> -> the envelope endpoint and its auth header.
std::optional<std::pair<QString, QByteArray>> envelopeEndpoint(const QString &dsn)
{
    const QUrl url(dsn);
    // The project is the last path segment: "/42" gives "42". A path that ends in a slash gives an
    // empty project and is rejected below.
    const QString project = url.path().section(QLatin1Char('/'), -1);
    if (url.scheme() != QLatin1String("https") || url.userName().isEmpty() || url.host().isEmpty()
        || project.isEmpty())
        return std::nullopt;
    QUrl endpoint;
    endpoint.setScheme(QStringLiteral("https"));
    endpoint.setHost(url.host());
    // QUrl reports a missing port as -1, and setting -1 leaves the endpoint without an explicit
    // port.
    endpoint.setPort(url.port());
    endpoint.setPath(QStringLiteral("/api/%1/envelope/").arg(project));
    const QByteArray auth
        = "Sentry sentry_version=7, sentry_client=tessaly/1, sentry_key=" + url.userName().toUtf8();
    return std::pair { endpoint.toString(), auth };
}

QString newEventID()
{
    // Id128 writes the UUID without braces or hyphens, which gives the 32 hexadecimal digits
    // promised to callers.
    return QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

CrashReportClient::CrashReportClient(
    std::shared_ptr<TelemetrySpool> spool, std::shared_ptr<TelemetrySender> sender)
    : m_spool(std::move(spool))
    , m_sender(std::move(sender))
{
}

void CrashReportClient::start(Options options)
{
    QMutexLocker locker(&m_mutex);
    // Options are stored before the client is enabled, under one lock, and are never cleared. An
    // enabled client therefore has options, which is why other methods read m_options after
    // checking only m_enabled.
    m_options = std::move(options);
    m_enabled = true;
}

void CrashReportClient::close()
{
    QMutexLocker locker(&m_mutex);
    m_enabled = false;
    // Breadcrumbs do not carry over into a later start(), but tags, the user and the options do.
    m_breadcrumbs.clear();
}

bool CrashReportClient::isEnabled() const
{
    QMutexLocker locker(&m_mutex);
    return m_enabled;
}

bool CrashReportClient::sendsToService() const
{
    QMutexLocker locker(&m_mutex);
    // The DSN is parsed on each call, so a start() with other options takes effect at once.
    return m_sender && m_enabled && m_options && envelopeEndpoint(m_options->dsn).has_value();
}

void CrashReportClient::setTag(const QString &key, const QString &value)
{
    QMutexLocker locker(&m_mutex);
    m_tags.insert(key, value);
}

void CrashReportClient::setUser(const std::optional<User> &user)
{
    QMutexLocker locker(&m_mutex);
    m_user = user;
}

std::optional<QString> CrashReportClient::captureMessage(const QString &message, const QString &level,
    const QMap<QString, QMap<QString, QString>> &contexts, const QStringList &fingerprint)
{
    // The identifier is left empty, so captureEvent() makes one.
    Event event;
    event.level = level;
    event.message = message;
    event.contexts = contexts;
    event.fingerprint = fingerprint;
    return captureEvent(std::move(event));
}

std::optional<QString> CrashReportClient::captureEvent(Event event)
{
    std::function<std::optional<Event>(Event)> beforeSend;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_enabled)
            return std::nullopt;
        // An identifier set by the caller is kept; only an empty one is replaced.
        if (event.eventID.isEmpty())
            event.eventID = newEventID();
        for (auto it = m_tags.cbegin(); it != m_tags.cend(); ++it) {
            // The event's own tag wins over a client-wide tag with the same key.
            if (!event.tags.contains(it.key()))
                event.tags.insert(it.key(), it.value());
        }
        // Copied so that the hook runs unlocked and may call setTag() or other methods here
        // without deadlocking.
        beforeSend = m_options->beforeSend;
    }
    if (beforeSend) {
        auto kept = beforeSend(std::move(event));
        // A dropped event returns none, just as a disabled client does, so callers cannot tell the
        // two apart.
        if (!kept)
            return std::nullopt;
        event = std::move(*kept);
    }
    // Read after the hook, which may have changed the identifier: the caller gets the one that was
    // recorded.
    const QString id = event.eventID;
    // eventJson() and emitItem() both lock m_mutex, so neither may be called while it is held.
    emitItem(QStringLiteral("event"), eventJson(event));
    return id;
}

// Builds the payload in two halves: first what comes from the event itself, without the lock, then
// the environment, user and breadcrumbs as they stand at this moment, under it.
JsonValue CrashReportClient::eventJson(const Event &event) const
{
    JsonValue json = JsonValue::object();
    json.insert(QStringLiteral("event_id"), event.eventID);
    json.insert(QStringLiteral("level"), event.level);
    json.insert(QStringLiteral("message"), EventRedactor::redact(event.message, kLongValue));
    json.insert(QStringLiteral("tags"), redactedMap(event.tags));
    JsonValue contexts = JsonValue::object();
    for (auto it = event.contexts.cbegin(); it != event.contexts.cend(); ++it)
        contexts.insert(it.key(), redactedMap(it.value()));
    json.insert(QStringLiteral("contexts"), std::move(contexts));
    JsonValue fingerprint = JsonValue::array();
    for (const QString &part : event.fingerprint)
        fingerprint.append(EventRedactor::redact(part));
    json.insert(QStringLiteral("fingerprint"), std::move(fingerprint));
    JsonValue exceptions = JsonValue::array();
    for (const Exception &exception : event.exceptions) {
        JsonValue entry = JsonValue::object();
        entry.insert(QStringLiteral("type"), exception.type);
        entry.insert(QStringLiteral("value"), EventRedactor::redact(exception.value, kLongValue));
        entry.insert(QStringLiteral("mechanism"), exception.mechanismType);
        // An exception without a stack trace has no "stacktrace" key at all, while an empty trace
        // is written with an empty list of frames.
        if (exception.stacktrace) {
            JsonValue frames = JsonValue::array();
            for (const Frame &frame : *exception.stacktrace) {
                JsonValue f = JsonValue::object();
                // Redacted because the function text can be a whole raw backtrace line, file path
                // included, when CrashReporter::frameOf() could not parse it.
                f.insert(QStringLiteral("function"), EventRedactor::redact(frame.function, kLongValue));
                f.insert(QStringLiteral("instruction_addr"), frame.symbolAddress);
                f.insert(QStringLiteral("in_app"), frame.inApp);
                frames.append(std::move(f));
            }
            entry.insert(QStringLiteral("stacktrace"),
                JsonValue(JsonValue::Object { { QStringLiteral("frames"), std::move(frames) } }));
        }
        exceptions.append(std::move(entry));
    }
    json.insert(QStringLiteral("exceptions"), std::move(exceptions));
    // Held to the end of the method, so that the options, user and breadcrumbs come from one
    // consistent state.
    QMutexLocker locker(&m_mutex);
    if (m_options) {
        json.insert(QStringLiteral("environment"), m_options->environment);
        // Release and dist are left out when not set, rather than written as null.
        if (m_options->releaseName)
            json.insert(QStringLiteral("release"), *m_options->releaseName);
        if (m_options->dist)
            json.insert(QStringLiteral("dist"), *m_options->dist);
    }
    if (m_user) {
        JsonValue user = JsonValue::object();
        user.insert(QStringLiteral("id"), m_user->id);
        // The contact address a tester typed in on purpose; sending it is the point.
        if (m_user->email)
            user.insert(QStringLiteral("email"), *m_user->email);
        json.insert(QStringLiteral("user"), std::move(user));
    }
    JsonValue crumbs = JsonValue::array();
    // Capturing an event does not use up the breadcrumbs: the next event carries them again,
    // oldest first.
    for (const Breadcrumb &crumb : m_breadcrumbs) {
        JsonValue entry = JsonValue::object();
        entry.insert(QStringLiteral("level"), crumb.level);
        entry.insert(QStringLiteral("category"), crumb.category);
        entry.insert(QStringLiteral("message"), EventRedactor::redact(crumb.message));
        entry.insert(QStringLiteral("data"), redactedMap(crumb.data));
        crumbs.append(std::move(entry));
    }
    json.insert(QStringLiteral("breadcrumbs"), std::move(crumbs));
    return json;
}

void CrashReportClient::log(
    const QString &level, const QString &body, const QMap<QString, QString> &attributes)
{
    // isEnabled() locks and releases the mutex by itself, which leaves it free for emitItem()
    // below. Log records do not pass through the before-send hook, which takes events only.
    if (!isEnabled())
        return;
    JsonValue json = JsonValue::object();
    json.insert(QStringLiteral("level"), level);
    json.insert(QStringLiteral("body"), EventRedactor::redact(body, kLongValue));
    json.insert(QStringLiteral("attributes"), redactedMap(attributes));
    emitItem(QStringLiteral("log"), std::move(json));
}

void CrashReportClient::addBreadcrumb(Breadcrumb breadcrumb)
{
    std::function<std::optional<Breadcrumb>(Breadcrumb)> hook;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_enabled)
            return;
        // As in captureEvent(), the hook is copied and runs unlocked.
        hook = m_options->beforeBreadcrumb;
    }
    if (hook) {
        auto kept = hook(std::move(breadcrumb));
        if (!kept)
            return;
        breadcrumb = std::move(*kept);
    }
    QMutexLocker locker(&m_mutex);
    m_breadcrumbs.append(std::move(breadcrumb));
    // Drops the oldest first: with a limit of 200, the 201st breadcrumb pushes out the first. A
    // limit of zero or below keeps none.
    while (m_breadcrumbs.size() > std::max(m_options->maxBreadcrumbs, 0))
        m_breadcrumbs.removeFirst();
}

// Feedback skips the before-send hook and carries no tags, user or breadcrumbs. The message has a
// shorter limit than other long texts here, and the address is written as the sender gave it.
void CrashReportClient::captureFeedback(const Feedback &feedback)
{
    if (!isEnabled())
        return;
    JsonValue json = JsonValue::object();
    json.insert(QStringLiteral("message"), EventRedactor::redact(feedback.message, 4000));
    if (feedback.email)
        json.insert(QStringLiteral("contact_email"), *feedback.email);
    json.insert(QStringLiteral("source"), feedback.source);
    // Links the feedback to an earlier event by the identifier that captureEvent() returned; the
    // key is left out when there is none.
    if (feedback.associatedEventID)
        json.insert(QStringLiteral("associated_event_id"), *feedback.associatedEventID);
    JsonValue files = JsonValue::array();
    for (const TelemetryAttachment &attachment : feedback.attachments)
        files.append(attachment.toJson());
    json.insert(QStringLiteral("attachments"), std::move(files));
    emitItem(QStringLiteral("feedback"), std::move(json));
}

void CrashReportClient::emitItem(const QString &type, JsonValue payload)
{
    JsonValue record = JsonValue::object();
    record.insert(QStringLiteral("type"), type);
    record.insert(QStringLiteral("timestamp"), TelemetryService::clock().now().toString(Qt::ISODateWithMs));
    record.insert(QStringLiteral("payload"), std::move(payload));
    // The spool gets the record first, so it is kept locally even when there is no service or a
    // later step gives up.
    m_spool->append(record);
    if (!sendsToService())
        return;
    QString dsn;
    {
        QMutexLocker locker(&m_mutex);
        // The lock is taken again because sendsToService() released it. The options are certain to
        // be there, since it returned true and nothing clears them.
        dsn = m_options->dsn;
    }
    const auto endpoint = envelopeEndpoint(dsn);
    const auto header = writeJson(JsonValue::object());
    const auto itemHeader = writeJson(JsonValue(JsonValue::Object { { QStringLiteral("type"), type } }));
    const auto body = writeJson(record);
    // The endpoint is checked once more because start() may have put in another DSN since
    // sendsToService() looked.
    if (!endpoint || !header || !itemHeader || !body)
        return;
    // Three parts, each ended by a newline: an empty envelope header, an item header naming the
    // type, and the record.
    const QByteArray envelope = *header + '\n' + *itemHeader + '\n' + *body + '\n';
    // Everything the post needs is captured by value or shared pointer, so the queued work does
    // not touch this client.
    m_spool->run([sender = m_sender, url = endpoint->first, auth = endpoint->second, envelope] {
        sender->post(url, envelope,
            { { "Content-Type", "application/x-sentry-envelope" }, { "X-Sentry-Auth", auth } });
    });
}

} // namespace tessaly
