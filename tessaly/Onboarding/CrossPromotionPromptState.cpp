#include "tessaly/Onboarding/CrossPromotionPromptState.h"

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
    if (!settings.macOnboardingDone())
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
    // No other machine of the user announces itself on this desktop (there is no companion app
    // to look for), so an asking capture always raises the flag.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<CrossPromotionPromptState>(this)] {
            if (self)
                self->setPresented(true);
        },
        Qt::QueuedConnection);
}

} // namespace tessaly
