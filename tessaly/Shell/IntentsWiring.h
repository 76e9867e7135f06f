#pragma once

#include "Platform/Pasteboard/QtPasteboard.h"
#include "tessaly/Intents/IntentBridge.h"

#include <memory>

namespace tessaly {

class AppServices;
class IntentsDBusService;
class ScreenshotIntents;
class TrayApplication;
struct TrayParts;

// What scripts reach over the bus name the single-copy channel owns: the library through the
// bridge, codes copied onto the clipboard this program serves. Main thread.
class IntentsWiring {
public:
    IntentsWiring(TrayApplication &app, TrayParts &parts);
    ~IntentsWiring();
    IntentsWiring(const IntentsWiring &) = delete;
    IntentsWiring &operator=(const IntentsWiring &) = delete;

    // The library's requests for scripts, served on the session bus from now on; until the
    // library opens they find no library.
    void start();
    // Scripts find the library from now on, before its observations start.
    void libraryOpened(AppServices &services);

private:
    TrayApplication &m_app;
    TrayParts &m_parts;
    IntentBridge m_bridge;
    QtPasteboard m_pasteboard;
    std::unique_ptr<ScreenshotIntents> m_intents;
    std::unique_ptr<IntentsDBusService> m_bus;
};

} // namespace tessaly
