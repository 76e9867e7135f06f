#pragma once

#include <QObject>

#include <memory>

namespace tessaly {

// The program's view of a software-update facility: whether a user-started check can run now,
// and starting one. Main thread.
class AppUpdater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AppUpdater() override = default;

    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool value);
};

// The updater of this desktop. Debian installs and updates the program through its packages,
// and the program never downloads and runs code itself: there is no updater, and the interface
// offers no update command. Logs that once.
std::unique_ptr<AppUpdater> makeSystemAppUpdater();

} // namespace tessaly
