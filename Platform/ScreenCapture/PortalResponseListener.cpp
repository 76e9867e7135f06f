#include "Platform/ScreenCapture/PortalResponseListener.h"

namespace tessaly {

namespace {
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString responseMember = QStringLiteral("Response");
} // namespace

PortalResponseListener::PortalResponseListener(QDBusConnection bus, QString service, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_service(std::move(service))
{
}

PortalResponseListener::~PortalResponseListener()
{
    stop();
}

bool PortalResponseListener::listen(const QString &path)
{
    if (path == m_path)
        return true;
    stop();
    // With the service named, the bus library delivers only signals whose sender is the
    // name's current owner.
    const bool connected = m_bus.connect(
        m_service, path, requestInterface, responseMember, this, SLOT(onResponse(uint,QVariantMap)));
    if (connected)
        m_path = path;
    return connected;
}

void PortalResponseListener::stop()
{
    if (m_path.isEmpty())
        return;
    m_bus.disconnect(m_service, m_path, requestInterface, responseMember, this, SLOT(onResponse(uint,QVariantMap)));
    m_path.clear();
}

void PortalResponseListener::onResponse(uint response, const QVariantMap &results)
{
    if (m_answer)
        return;
    m_answer = Answer { response, results };
    Q_EMIT answered();
}

} // namespace tessaly
