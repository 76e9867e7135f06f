#include "tessaly/Onboarding/CrossPromotionPromptState.h"

#include "Sync/DevicePresence.h"

#include "Core/Logging.h"
#include "tessaly/App/AppSettings.h"

#include <QPointer>
#include <QSettings>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcCrossPromotion, "onboarding")

CrossPromotionPromptState::CrossPromotionPromptState(QObject *parent)
    : QObject(parent)
{
}

CrossPromotionPromptState &CrossPromotionPromptState::shared()
{
    static auto *state = new CrossPromotionPromptState;
    return *state;
}

void CrossPromotionPromptState::setPresented(bool value)
{
    if (m_isPresented == value)
        return;
    m_isPresented = value;
    Q_EMIT isPresentedChanged(value);
}

bool CrossPromotionPromptState::asksAtCount(int64_t count)
{
    return count == 3 || count == 7 || count == 10 || (count > 10 && count % 10 == 0);
}

void CrossPromotionPromptState::recordCaptureForCrossPromotion(AppSettings &settings)
{
    if (!settings.desktopOnboardingDone())
        return;
    QSettings &defaults = settings.defaults();
    bool isNumber = false;
    const qlonglong stored = defaults.value(QLatin1String(captureCountKey)).toLongLong(&isNumber);
    // A missing or unreadable count starts again from 0 rather than never asking.
    const int64_t count = (isNumber && stored > 0 ? stored : 0) + 1;
    defaults.setValue(QLatin1String(captureCountKey), qlonglong(count));
    if (!asksAtCount(count))
        return;
    qCInfo(lcCrossPromotion).noquote()
        << QStringLiteral("recordCaptureForCrossPromotion: capture %1 asks").arg(count);
    // The companion app announces its devices in the user's cloud: a user who has it is not
    // asked. No cloud, no network or a cloud error all read as "no such device". Started on the
    // next turn of the event loop, so the capture that asked finishes first.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<CrossPromotionPromptState>(this)] {
            [](QPointer<CrossPromotionPromptState> self) -> QCoro::Task<> {
                QCoro::Task<bool> asking = DevicePresence::isPresent(DevicePresencePlatform::iOS);
                const bool hasCompanion = co_await std::move(asking);
                if (self && !hasCompanion)
                    self->setPresented(true);
            }(self);
        },
        Qt::QueuedConnection);
}

} // namespace tessaly
