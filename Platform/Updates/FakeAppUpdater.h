#pragma once

#include "Platform/Updates/AppUpdater.h"

namespace tessaly {

// An updater for tests of the interface that offers the update command.
class FakeAppUpdater : public AppUpdater {
    Q_OBJECT
public:
    using AppUpdater::AppUpdater;

    bool canCheckForUpdates() const override { return m_canCheck; }
    void checkForUpdates() override { ++checks; }
    void setCanCheckForUpdates(bool value)
    {
        if (value == m_canCheck)
            return;
        m_canCheck = value;
        Q_EMIT canCheckForUpdatesChanged(value);
    }

    int checks = 0;

private:
    bool m_canCheck = false;
};

} // namespace tessaly
