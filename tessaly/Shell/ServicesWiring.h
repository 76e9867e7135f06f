#pragma once

#include "Persistence/MonitoredThermalState.h"
#include "Persistence/ThermalMonitor.h"
#include "Platform/Power/LinuxPowerStateSource.h"
#include "tessaly/Shell/AppServices.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace tessaly {

class CaptureWiring;
class DesktopWiring;
class IntentsWiring;
class NotificationWiring;
class SyncWiring;
class TrayApplication;
struct TrayParts;

// The application services over what the other units built (notices, network, sync progress and
// log), handed to the delegate, and the library's opening after the launch. Main thread.
class ServicesWiring {
public:
    ServicesWiring(TrayApplication &app, TrayParts &parts, NotificationWiring &notices,
        DesktopWiring &desktop, SyncWiring &sync, IntentsWiring &intents, CaptureWiring &capture);
    ~ServicesWiring();
    ServicesWiring(const ServicesWiring &) = delete;
    ServicesWiring &operator=(const ServicesWiring &) = delete;

    // The services into the parts, handed to the delegate, which their readiness reaches.
    void start();
    // Opens the library, then hands it what waited for it: scripts and windows find it, the
    // launch's links and files are handled and `opened` runs; then the library's own upkeep.
    QCoro::Task<> openLibrary(QList<QUrl> urls, QStringList refusals, std::function<void()> opened);

private:
    AppServices::Dependencies makeDependencies();
    // The indexer over the library, whose idle backfill lets the launch's memory go back.
    decltype(AppServices::Dependencies::makeVisionIndexer) makeVisionIndexerFactory();

    TrayApplication &m_app;
    TrayParts &m_parts;
    NotificationWiring &m_notices;
    DesktopWiring &m_desktop;
    SyncWiring &m_sync;
    IntentsWiring &m_intents;
    CaptureWiring &m_capture;
    // The machine's power and heat, read by the import and by the sync engine's prefetch alike.
    LinuxPowerStateSource m_power;
    MonitoredThermalState m_thermal { ThermalMonitor::shared() };
};

} // namespace tessaly
