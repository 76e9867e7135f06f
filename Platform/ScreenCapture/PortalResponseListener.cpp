/*
 * Follows one portal request path at a time and keeps the first response that arrives. listen()
 * moves the subscription, with m_path recording what is connected, and stop() takes it down.
 * onResponse() trims the results through bounded(), stores them and then emits answered(), so a
 * slot can read answer() at once.
 */
#include "Platform/ScreenCapture/PortalResponseListener.h"

#include "Core/Logging.h"

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcPortalResponse, "capture.portal")

namespace {

// Copies the entries that pass the limits, in key order. The count limit applies to entries kept,
// not to those looked at: of 20 usable entries the first 16 by key remain, while skipped ones use
// up no place.
QVariantMap bounded(const QVariantMap &results)
{
    QVariantMap kept;
    for (auto it = results.cbegin();
         it != results.cend() && kept.size() < PortalResponseListener::maximumResultEntries; ++it) {
        if (it.key().size() > PortalResponseListener::maximumKeyLength)
            continue;
        const QVariant &value = it.value();
        switch (value.userType()) {
        case QMetaType::QString:
            if (value.toString().size() <= PortalResponseListener::maximumTextLength)
                kept.insert(it.key(), value);
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            kept.insert(it.key(), value);
            break;
        default:
            break;
        }
    }
    return kept;
}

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
    // Already connected here; connecting a second time would deliver the signal twice.
    if (path == m_path)
        return true;
    stop();
    // With the service named, the bus library delivers only signals whose sender is the
    // name's current owner.
    const bool connected = m_bus.connect(
        m_service, path, requestInterface, responseMember, this, SLOT(onResponse(uint,QVariantMap)));
    // A failed connect leaves m_path empty, so stop() has nothing to undo and the same path can be
    // tried again.
    if (connected)
        m_path = path;
    return connected;
}

void PortalResponseListener::stop()
{
    if (m_path.isEmpty())
        return;
    // The arguments must match those of the connect in listen(), and m_path is needed here, so it
    // is cleared afterwards.
    m_bus.disconnect(m_service, m_path, requestInterface, responseMember, this, SLOT(onResponse(uint,QVariantMap)));
    m_path.clear();
}

void PortalResponseListener::onResponse(uint response, const QVariantMap &results)
{
    // The first response wins. Nothing resets m_answer, not even listen() with another path, so
    // answered() is emitted at most once per listener.
    if (m_answer)
        return;
    QVariantMap kept = bounded(results);
    if (kept.size() != results.size())
        qCWarning(lcPortalResponse).noquote() << QStringLiteral(
            "response: dropped %1 of the portal's %2 results (too long, too many, or of no use)")
                                                     .arg(results.size() - kept.size())
                                                     .arg(results.size());
    m_answer = Answer { response, std::move(kept) };
    Q_EMIT answered();
}

} // namespace tessaly
