#include "tessaly/Intents/IntentsDBusService.h"

#include "Core/Logging.h"
#include "tessaly/Intents/IntentInput.h"
#include "tessaly/Intents/ScreenshotIntents.h"

#include <QDBusVirtualObject>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcIntentsBus, "intents")

namespace {

QString entitiesJson(const std::vector<ScreenshotAppEntity> &entities)
{
    QJsonArray array;
    for (const ScreenshotAppEntity &entity : entities)
        array.append(entity.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QDBusMessage unavailable(const QDBusMessage &call)
{
    return call.createErrorReply(
        QLatin1String(IntentsDBusService::unavailableError), ScreenshotIntents::unavailableDialog());
}

QDBusMessage invalid(const QDBusMessage &call, const QString &why)
{
    return call.createErrorReply(QDBusError::InvalidArgs, why);
}

// The one string argument of a call, when it has exactly that.
std::optional<QString> stringArgument(const QDBusMessage &call)
{
    const QVariantList arguments = call.arguments();
    if (arguments.size() != 1 || arguments.constFirst().userType() != QMetaType::QString)
        return std::nullopt;
    return arguments.constFirst().toString();
}

std::optional<QStringList> listArgument(const QDBusMessage &call)
{
    const QVariantList arguments = call.arguments();
    if (arguments.size() != 1 || arguments.constFirst().userType() != QMetaType::QStringList)
        return std::nullopt;
    return arguments.constFirst().toStringList();
}

} // namespace

class IntentsDBusService::Endpoint : public QDBusVirtualObject {
public:
    Endpoint(ScreenshotIntents &intents, DBusCallerCheck::UidResolver resolveUid)
        : m_intents(intents)
        , m_resolveUid(std::move(resolveUid))
    {
    }

    QString introspect(const QString &) const override
    {
        return QStringLiteral(
            "<interface name=\"%1\">"
            "<method name=\"Search\"><arg name=\"query\" type=\"s\" direction=\"in\"/>"
            "<arg name=\"entities\" type=\"s\" direction=\"out\"/></method>"
            "<method name=\"Matching\"><arg name=\"text\" type=\"s\" direction=\"in\"/>"
            "<arg name=\"entities\" type=\"s\" direction=\"out\"/></method>"
            "<method name=\"Entities\"><arg name=\"ids\" type=\"as\" direction=\"in\"/>"
            "<arg name=\"entities\" type=\"s\" direction=\"out\"/></method>"
            "<method name=\"Suggested\"><arg name=\"entities\" type=\"s\" direction=\"out\"/></method>"
            "<method name=\"LatestCode\"><arg name=\"code\" type=\"s\" direction=\"out\"/>"
            "<arg name=\"dialog\" type=\"s\" direction=\"out\"/><arg name=\"entity\" type=\"s\" "
            "direction=\"out\"/></method>"
            "<method name=\"CopyCode\"><arg name=\"id\" type=\"s\" direction=\"in\"/>"
            "<arg name=\"code\" type=\"s\" direction=\"out\"/></method>"
            "<method name=\"Code\"><arg name=\"id\" type=\"s\" direction=\"in\"/>"
            "<arg name=\"code\" type=\"s\" direction=\"out\"/></method>"
            "<method name=\"Similar\"><arg name=\"id\" type=\"s\" direction=\"in\"/>"
            "<arg name=\"dialog\" type=\"s\" direction=\"out\"/><arg name=\"entities\" type=\"s\" "
            "direction=\"out\"/></method>"
            "<method name=\"Reindex\"><arg name=\"ids\" type=\"as\" direction=\"in\"/>"
            "<arg name=\"accepted\" type=\"b\" direction=\"out\"/></method>"
            "</interface>")
            .arg(QLatin1String(interfaceName));
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage
            || message.interface() != QLatin1String(interfaceName))
            return false;
        message.setDelayedReply(true);
        [[maybe_unused]] auto serving = serve(message, connection, m_alive);
        return true;
    }

    // Calls in flight see this go false when the service goes away.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

private:
    QCoro::Task<> serve(QDBusMessage call, QDBusConnection connection, std::shared_ptr<bool> alive)
    {
        const bool ours = co_await DBusCallerCheck::isOwnUser(connection, call.service(), m_resolveUid);
        if (!*alive)
            co_return;
        if (!ours) {
            qCWarning(lcIntentsBus).noquote()
                << "intents: refused" << call.member() << "from another user's connection";
            connection.send(call.createErrorReply(QDBusError::AccessDenied, QStringLiteral("not this user")));
            co_return;
        }
        QDBusMessage reply;
        try {
            reply = co_await answer(call, alive);
        } catch (const std::exception &e) {
            qCWarning(lcIntentsBus).noquote() << "intents:" << call.member() << "failed:" << e.what();
            reply
                = call.createErrorReply(QDBusError::Failed, QStringLiteral("the library could not be read"));
        }
        if (*alive)
            connection.send(reply);
    }

    QCoro::Task<QDBusMessage> answer(QDBusMessage call, std::shared_ptr<bool> alive)
    {
        const QString member = call.member();
        if (member == u"Search" || member == u"Matching") {
            const std::optional<QString> text = stringArgument(call);
            if (!text || !IntentInput::isValidQuery(*text))
                co_return invalid(call, QStringLiteral("expected a query without control characters"));
            ScreenshotIntents::Entities found;
            if (member == u"Search")
                found = co_await m_intents.search(*text);
            else
                found = co_await m_intents.entitiesMatching(*text);
            co_return found.libraryAvailable ? call.createReply(entitiesJson(found.entities))
                                             : unavailable(call);
        }
        if (member == u"Entities" || member == u"Reindex") {
            const std::optional<QStringList> texts = listArgument(call);
            const std::optional<std::vector<QUuid>> ids
                = texts ? IntentInput::parseIds(*texts) : std::nullopt;
            if (!ids)
                co_return invalid(call, QStringLiteral("expected screenshot UUIDs"));
            if (member == u"Reindex") {
                const bool accepted = co_await m_intents.reindex(*ids);
                co_return accepted ? call.createReply(true) : unavailable(call);
            }
            const ScreenshotIntents::Entities found = co_await m_intents.entities(*ids);
            co_return found.libraryAvailable ? call.createReply(entitiesJson(found.entities))
                                             : unavailable(call);
        }
        if (member == u"Suggested") {
            const ScreenshotIntents::Entities found = m_intents.suggestedEntities();
            co_return found.libraryAvailable ? call.createReply(entitiesJson(found.entities))
                                             : unavailable(call);
        }
        if (member == u"LatestCode") {
            const ScreenshotIntents::LatestCode latest = co_await m_intents.latestCode();
            if (!latest.libraryAvailable)
                co_return unavailable(call);
            const QString entity = latest.entity
                ? QString::fromUtf8(QJsonDocument(latest.entity->toJson()).toJson(QJsonDocument::Compact))
                : QString();
            co_return call.createReply(QVariantList { latest.code, latest.dialog, entity });
        }
        const std::optional<QString> text = stringArgument(call);
        const std::optional<QUuid> id = text ? IntentInput::parseId(*text) : std::nullopt;
        if (member == u"CopyCode" || member == u"Code" || member == u"Similar") {
            if (!id)
                co_return invalid(call, QStringLiteral("expected a screenshot UUID"));
            if (!m_intents.isLibraryAvailable())
                co_return unavailable(call);
        }
        if (member == u"CopyCode" || member == u"Code") {
            std::optional<QString> code;
            if (member == u"CopyCode")
                code = co_await m_intents.copyCode(*id);
            else
                code = co_await m_intents.verificationCode(*id);
            co_return call.createReply(code.value_or(QString()));
        }
        if (member == u"Similar") {
            const ScreenshotIntents::Entities found = co_await m_intents.findSimilar(*id);
            if (!found.libraryAvailable)
                co_return unavailable(call);
            co_return call.createReply(QVariantList { found.dialog, entitiesJson(found.entities) });
        }
        Q_UNUSED(alive);
        co_return call.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method"));
    }

    ScreenshotIntents &m_intents;
    DBusCallerCheck::UidResolver m_resolveUid;
};

IntentsDBusService::IntentsDBusService(ScreenshotIntents &intents, QDBusConnection connection,
    DBusCallerCheck::UidResolver resolveUid, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_endpoint(std::make_unique<Endpoint>(intents, std::move(resolveUid)))
{
}

IntentsDBusService::~IntentsDBusService()
{
    *m_endpoint->m_alive = false;
    if (m_registered && m_connection.isConnected())
        m_connection.unregisterObject(QLatin1String(objectPath));
}

bool IntentsDBusService::registerObject()
{
    if (!m_connection.isConnected()) {
        qCWarning(lcIntentsBus) << "intents: no session bus; scripts cannot reach the library";
        return false;
    }
    m_registered = m_connection.registerVirtualObject(QLatin1String(objectPath), m_endpoint.get());
    if (!m_registered)
        qCWarning(lcIntentsBus) << "intents: cannot register" << objectPath;
    return m_registered;
}

} // namespace tessaly
