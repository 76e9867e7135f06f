#pragma once

#include "Platform/SingleInstance/DBusCallerCheck.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>

namespace tessaly {

class ScreenshotIntents;

// The library's requests for scripts on the session bus: interface "com.halvrn7.tessaly.Intents"
// at "/com/halvrn7/tessaly/Intents", on the bus name the running copy already owns. Entity lists
// travel as JSON arrays of {id, title, source, createdAt, appName?, isShared}.
//
//   Search(s query) -> s entities          Matching(s text) -> s entities
//   Entities(as ids) -> s entities         Suggested() -> s entities
//   LatestCode() -> (s code, s dialog, s entity or "")
//   CopyCode(s id) -> s code ("" none)     Code(s id) -> s code ("" none)
//   Similar(s id) -> (s dialog, s entities)
//   Reindex(as ids) -> b (no ids: every recognised screenshot)
//
// Every call is answered only once its sender's Unix user is known to be ours; others get
// AccessDenied and a log line. Malformed input gets InvalidArgs; a library that is not there
// (yet) gets the error "com.halvrn7.tessaly.Intents.Unavailable".
class IntentsDBusService : public QObject {
    Q_OBJECT
public:
    static constexpr auto objectPath = "/com/halvrn7/tessaly/Intents";
    static constexpr auto interfaceName = "com.halvrn7.tessaly.Intents";
    static constexpr auto unavailableError = "com.halvrn7.tessaly.Intents.Unavailable";

    IntentsDBusService(ScreenshotIntents &intents, QDBusConnection connection = QDBusConnection::sessionBus(),
        DBusCallerCheck::UidResolver resolveUid = {}, QObject *parent = nullptr);
    ~IntentsDBusService() override;

    // Serves the object; false when the bus refused it (logged).
    bool registerObject();

private:
    class Endpoint;
    QDBusConnection m_connection;
    std::unique_ptr<Endpoint> m_endpoint;
    bool m_registered = false;
};

} // namespace tessaly
