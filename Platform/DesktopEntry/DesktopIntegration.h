#pragma once

#include <QCoro/QCoroTask>

namespace tessaly {

// Makes the desktop know the program: its launcher entry, the handler of "tessaly:" links and
// the opener of screenshots. Main thread; the work that touches disks and other programs runs
// without blocking it.
class DesktopIntegration {
public:
    virtual ~DesktopIntegration() = default;
    // Installs or refreshes the entry for the running executable; true when the desktop now
    // knows it.
    virtual QCoro::Task<bool> install() = 0;
};

} // namespace tessaly
