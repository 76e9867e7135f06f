/*
 * Carries a signal from its handler to the event loop through a socket pair: the handler writes
 * the signal number to one end, and a notifier on the other end has it read and emitted as a Qt
 * signal. The handler finds the write end in a global, which also marks that an instance is
 * installed.
 */
#include "tessaly/Shell/TerminationSignals.h"

#include "Core/Logging.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

TESSALY_LOGGING_CATEGORY(lcTermination, "app")

namespace tessaly {

namespace {

// The position here is also the index into m_previous, where the replaced handler is kept.
constexpr int handledSignals[3] = { SIGTERM, SIGINT, SIGHUP };

// The write end the handler uses; -1 while no instance is installed.
std::atomic<int> g_writeEnd { -1 };

void onSignal(int signalNumber)
{
    // The handler may interrupt code that has yet to look at errno, and write() can change it.
    const int saved = errno;
    const int fd = g_writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // The socket is non-blocking, so a full buffer drops the byte instead of hanging the
        // handler.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (g_writeEnd.load() >= 0) {
        qCWarning(lcTermination) << "termination signals: already handled by another instance";
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_sockets) != 0) {
        qCWarning(lcTermination) << "termination signals: no socket pair, errno" << errno;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_sockets[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readPending(); });
    // Published before the handlers go in, so the first signal already finds a descriptor.
    g_writeEnd.store(m_sockets[0]);
    for (size_t i = 0; i < std::size(handledSignals); ++i) {
        struct sigaction action { };
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND: the next request is handled by the system, so a hung quit can still be
        // ended by sending the signal again.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction(handledSignals[i], &action, &m_previous[i]);
    }
    m_installed = true;
}

TerminationSignals::~TerminationSignals()
{
    // An instance that did not install must leave the handlers and the global alone: they may
    // belong to another one. The handlers go back before the descriptors close, so no new signal
    // writes to a closed one.
    if (m_installed) {
        for (size_t i = 0; i < std::size(handledSignals); ++i)
            ::sigaction(handledSignals[i], &m_previous[i], nullptr);
        g_writeEnd.store(-1);
    }
    m_notifier.reset();
    for (int fd : m_sockets) {
        if (fd >= 0)
            ::close(fd);
    }
}

void TerminationSignals::readPending()
{
    unsigned char byte = 0;
    // Reads until the socket is empty, so two waiting signals give two emissions; SIGTERM arrives
    // as 15.
    while (::read(m_sockets[1], &byte, 1) == 1) {
        qCInfo(lcTermination) << "termination requested by signal" << int(byte);
        Q_EMIT terminationRequested(int(byte));
    }
}

} // namespace tessaly
