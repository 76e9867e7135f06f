#include "Sync/SyncEngine.h"

#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"

namespace tessaly {

// Placeholder bodies: the send area replaces this file.

QCoro::Task<> SyncEngine::sendNow(QString, SyncTrigger, bool) { co_return; }
void SyncEngine::scheduleThrottledSend() { }
void SyncEngine::deferSends(double) { }
void SyncEngine::scheduleSend(double) { }
QCoro::Task<> SyncEngine::flushSend(int) { co_return; }
QCoro::Task<> SyncEngine::sendChanges(QString, SyncTrigger, int) { co_return; }
void SyncEngine::finishSend(int) { }
void SyncEngine::recordSendTelemetry(const QDateTime &) { }
QCoro::Task<> SyncEngine::handleSendFailure(SyncError, CloudSyncEngine *, int) { co_return; }
void SyncEngine::scheduleSendRetryBackoff(double) { }

} // namespace tessaly
