#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

namespace tessaly::test {

// A stand-in for xdg-desktop-portal's Screenshot interface on its own bus connection: it owns
// org.freedesktop.portal.Desktop, answers Screenshot() with the request handle and sends the
// Response signal from that handle a moment later, as the real portal does.
class FakeScreenshotPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    explicit FakeScreenshotPortal(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    bool registerOnBus()
    {
        return m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                   QDBusConnection::ExportScriptableSlots)
            && m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    void unregisterFromBus()
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    }

    // What the next request answers.
    uint response = 0;
    QString uri;
    // Called with the handle just before the Response is sent (tests send spoofs there).
    std::function<void(const QString &handle)> beforeResponse;

    // What the requests carried.
    QList<QVariantMap> options;
    QStringList handles;

public Q_SLOTS:
    Q_SCRIPTABLE QDBusObjectPath Screenshot(const QString &parentWindow, const QVariantMap &requestOptions,
        const QDBusMessage &message)
    {
        Q_UNUSED(parentWindow);
        options.append(requestOptions);
        QString sender = message.service();
        sender.remove(0, 1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                   .arg(sender, requestOptions.value(QStringLiteral("handle_token")).toString());
        handles.append(handle);
        const uint code = response;
        const QString file = uri;
        QTimer::singleShot(0, this, [this, handle, code, file] {
            if (beforeResponse)
                beforeResponse(handle);
            sendResponse(m_bus, handle, code, file);
        });
        return QDBusObjectPath(handle);
    }

public:
    static void sendResponse(
        QDBusConnection bus, const QString &handle, uint code, const QString &file, QVariantMap results = {})
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        if (!file.isEmpty())
            results.insert(QStringLiteral("uri"), file);
        signal << code << results;
        bus.send(signal);
    }

private:
    QDBusConnection m_bus;
};

} // namespace tessaly::test
