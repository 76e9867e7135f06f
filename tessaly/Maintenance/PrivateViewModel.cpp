/*
 * Turns a remove request into an asynchronous store write, logs the outcome and announces it if
 * the model still exists. Callers can start it and move on, or await the result.
 */
#include "tessaly/Maintenance/PrivateViewModel.h"

#include "Core/Logging.h"
#include "Telemetry/AnalyticsEvent.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/Store/ScreenshotStore.h"

namespace tessaly {

// The category is defined in PrivateView.cpp, so both log under the same name.
TESSALY_DECLARE_LOGGING_CATEGORY(lcPrivateView)

PrivateViewModel::PrivateViewModel(ScreenshotStore &store, QObject *parent)
    : QObject(parent)
    , m_store(&store)
{
}

void PrivateViewModel::remove(const QUuid &id)
{
    // The returned task is dropped on purpose: QCoro starts it at once and it finishes by itself.
    removeNow(id);
}

QCoro::Task<bool> PrivateViewModel::removeNow(QUuid id)
{
    // The store outlives a closed window; the write runs to its end even when the list goes.
    QPointer<ScreenshotStore> store = m_store;
    // After the wait, members may be gone with the model, so the coroutine uses these local
    // guarded pointers and its own copy of the id.
    QPointer<PrivateViewModel> self(this);
    if (!store)
        co_return false;
    // The first false clears the private mark.
    auto writing = store->markPrivate(id, false, true);
    const bool written = co_await writing;
    qCInfo(lcPrivateView).noquote() << QStringLiteral("remove from private %1: %2")
                                           .arg(ScreenshotStore::shortID(id),
                                               written ? QStringLiteral("done") : QStringLiteral("failed"));
    // Without the model there is nobody to signal, but an awaiting caller still gets the result.
    if (self)
        Q_EMIT self->removeFinished(id, written);
    co_return written;
}

void PrivateViewModel::trackOpened()
{
    TelemetryService::track(QString::fromLatin1(AnalyticsEvent::Name::privateListOpened), {});
}

} // namespace tessaly
