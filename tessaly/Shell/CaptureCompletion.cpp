/*
 * Runs one capture as a coroutine and reveals the panel while it is still in progress. The capture
 * function calls back once the pixels are ready, which posts a notification and presents the
 * panel; its result comes later and only decides between a log line and the failure notification.
 */
#include "tessaly/Shell/CaptureCompletion.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/App/Signpost.h"

#include <QPointer>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)

CaptureCompletion::CaptureCompletion(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_clock(m_deps.clock ? m_deps.clock : &Clock::system())
{
}

QCoro::Task<> CaptureCompletion::runCaptureTask(CaptureMode mode, CaptureTrigger trigger)
{
    // This object may be destroyed while the capture is awaited, so the callback and the code
    // after the await check this pointer before they touch a member.
    QPointer<CaptureCompletion> self(this);
    if (!m_deps.capture || (m_deps.hasCaptureService && !m_deps.hasCaptureService())) {
        qCCritical(lcCapture) << "performCapture: captureService is nil";
        co_return;
    }
    std::function<void()> onImageReady = [self] {
        if (self)
            self->revealPanelAfterCapture();
    };
    QCoro::Task<bool> capturing = m_deps.capture(mode, trigger, std::move(onImageReady));
    const bool succeeded = co_await std::move(capturing);
    if (!self)
        co_return;
    if (succeeded) {
        qCInfo(lcCapture) << "capture succeeded";
        co_return;
    }
    // A cancelled capture also returns false, so it posts the same notification as a failed one.
    qCCritical(lcCapture) << "capture returned false (permission denied, failed, or cancelled)";
    if (m_deps.notificationCenter)
        m_deps.notificationCenter->post(QString::fromLatin1(failedNotification));
}

void CaptureCompletion::revealPanelAfterCapture()
{
    // Posted before the panel check, so observers hear of the image even when the panel is already
    // open.
    if (m_deps.notificationCenter)
        m_deps.notificationCenter->post(
            QString::fromLatin1(imageReadyNotification), { { QStringLiteral("capturedAt"), m_clock->now() } });
    if (m_deps.isPanelShown && m_deps.isPanelShown())
        return;
    qCInfo(lcCapture) << "capture: pixels ready → revealing panel";
    Signpost reveal = Signpost::begin(&lcCapture, "panel_reveal", *m_clock);
    if (m_deps.presentPanelPinned)
        m_deps.presentPanelPinned();
    reveal.end();
}

} // namespace tessaly
