#pragma once

#include "Core/ThreadContext.h"

#include <QObject>
#include <QThread>

#include <future>
#include <utility>

namespace tessaly::test {

// Runs f on the thread of context, from its event loop, like QMetaObject::invokeMethod with a
// queued or a blocking queued connection. It goes through a ThreadContext, whose posted jobs mark
// their hand-off for ThreadSanitizer (invokeMethod's do not, and Qt is not instrumented), so that
// tests handing work to another thread this way stay free of reports that are not races. Posted
// events to one thread are delivered in order, also to different receivers.
template<class F>
void invokeOn(QObject *context, F f, Qt::ConnectionType type)
{
    // Deleted from its own thread once the job ran, so that no event of Qt's own crosses threads.
    auto *receiver = new ThreadContext;
    receiver->moveToThread(context->thread());
    if (type == Qt::BlockingQueuedConnection) {
        std::promise<void> done;
        receiver->post([&f, &done, receiver] {
            f();
            receiver->deleteLater();
            done.set_value();
        });
        done.get_future().wait();
    } else {
        receiver->post([f = std::move(f), receiver]() mutable {
            f();
            receiver->deleteLater();
        });
    }
}

} // namespace tessaly::test
