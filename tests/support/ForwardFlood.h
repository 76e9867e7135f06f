#pragma once

// A flood of forwarded arguments as a hostile or broken program on the user's session bus could
// send: `count` calls of the single-instance channel's Forward(as), each naming one malformed
// link, sent at once from a bus connection and a thread of their own, to the copy that serves the
// channel. This thread's event loop runs until every call is answered (a reply or an error),
// while a timer on it notes the longest time between two of its turns: run in the process that
// serves the channel, that is the longest time the flood held its main thread.

#include "Platform/SingleInstance/DBusSingleInstanceChannel.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace tessaly::test {

struct ForwardFloodOutcome {
    int answered = 0;
    // Answered by the copy as taken; the rest were refused (busy, or an error).
    int accepted = 0;
    std::chrono::milliseconds answerTime { 0 };
    std::chrono::milliseconds longestGap { 0 };
};

inline ForwardFloodOutcome floodForwards(int count, std::chrono::milliseconds deadline)
{
    std::atomic<int> answered { 0 };
    std::atomic<int> accepted { 0 };
    std::atomic<bool> connected { true };
    QElapsedTimer clock;
    clock.start();
    // The sender: its calls and their answers are handled on its own thread, so that this one
    // only serves them.
    std::unique_ptr<QThread> sender(QThread::create([&] {
        const QString name = QStringLiteral("forward-flood");
        {
            QDBusConnection flood = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
            if (!flood.isConnected()) {
                connected = false;
                return;
            }
            std::vector<std::unique_ptr<QDBusPendingCallWatcher>> watchers;
            watchers.reserve(size_t(count));
            for (int i = 0; i < count; ++i) {
                QDBusMessage call
                    = QDBusMessage::createMethodCall(QString::fromLatin1(DBusSingleInstanceChannel::serviceName),
                        QLatin1String(DBusSingleInstanceChannel::objectPath),
                        QLatin1String(DBusSingleInstanceChannel::interfaceName), QStringLiteral("Forward"));
                call << QStringList { QStringLiteral("tessaly://shot/not-a-screenshot-%1").arg(i) };
                auto watcher = std::make_unique<QDBusPendingCallWatcher>(flood.asyncCall(call, int(deadline.count())));
                QObject::connect(watcher.get(), &QDBusPendingCallWatcher::finished, [&](QDBusPendingCallWatcher *done) {
                    const QDBusMessage reply = done->reply();
                    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                        && reply.arguments().constFirst().toBool())
                        ++accepted;
                    ++answered;
                });
                watchers.push_back(std::move(watcher));
            }
            while (answered < count && clock.elapsed() < deadline.count() + 1000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QDBusConnection::disconnectFromBus(name);
    }));
    qint64 lastTurn = clock.elapsed();
    qint64 longest = 0;
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - lastTurn);
        lastTurn = now;
    });
    beat.start();
    sender->start();
    // The beat wakes the wait every millisecond.
    while (!sender->isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    sender->wait();
    ForwardFloodOutcome outcome;
    if (!connected)
        return outcome;
    outcome.answered = answered;
    outcome.accepted = accepted;
    outcome.answerTime = std::chrono::milliseconds(clock.elapsed());
    outcome.longestGap = std::chrono::milliseconds(longest);
    return outcome;
}

} // namespace tessaly::test
