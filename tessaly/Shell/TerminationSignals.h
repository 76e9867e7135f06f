#pragma once

#include <QObject>

#include <csignal>
#include <memory>

class QSocketNotifier;

namespace tessaly {

// Turns the desktop's requests to end the program (SIGTERM at logout or from a service manager,
// SIGINT from a terminal, SIGHUP when the terminal goes) into a signal on the GUI thread, so the
// program quits the way its menu does: the library is closed and pending file work finishes.
// The handler only writes one byte to a socket (the one thing a signal handler may safely do);
// a notifier reads it on the event loop. After the first request the default handling is back,
// so a second request ends the program at once if the orderly quit hangs.
// One instance at a time; the destructor restores the handlers it replaced.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return m_installed; }

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readPending();

    bool m_installed = false;
    int m_sockets[2] = { -1, -1 };
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previous[3] { };
};

} // namespace tessaly
