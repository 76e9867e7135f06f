#include "tessaly/Onboarding/OnboardingEngine.h"

#include "Core/Logging.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/App/AppSettings.h"

#include <QPointer>
#include <QSettings>

#include <algorithm>
#include <mutex>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcOnboarding, "onboarding")

std::unique_ptr<OnboardingEngine> OnboardingEngine::makeDesktop(AppSettings &settings, bool showSystemShortcuts,
    bool screenRecordingGranted, std::function<void()> finish, Providers providers)
{
    OnboardingSteps::Start start
        = OnboardingSteps::forMac(settings.desktopOnboardingStep(), showSystemShortcuts, screenRecordingGranted);
    if (start.rewrittenStep && *start.rewrittenStep != settings.desktopOnboardingStep())
        settings.setDesktopOnboardingStep(*start.rewrittenStep);
    Configuration c;
    c.steps = std::move(start.steps);
    c.index = start.index;
    c.persistsStep = true;
    c.canonicalSteps = OnboardingSteps::canonical();
    c.restoredKind = start.restoredKind;
    c.finish = std::move(finish);
    c.reportsCompletion = true;
    c.providers = providers;
    c.settings = &settings;
    return std::make_unique<OnboardingEngine>(std::move(c));
}

OnboardingEngine::OnboardingEngine(Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_c(std::move(configuration))
    , m_index(m_c.index)
{
    Q_ASSERT(!m_c.steps.isEmpty());
}

OnboardingStepKind OnboardingEngine::currentStep() const
{
    if (m_c.steps.isEmpty())
        return OnboardingStepKind::welcome;
    return m_c.steps.at(std::clamp(m_index, 0, int(m_c.steps.size()) - 1));
}

void OnboardingEngine::setIndex(int index)
{
    const bool changed = index != m_index;
    m_index = index;
    persistStep();
    if (changed)
        Q_EMIT indexChanged(index);
}

void OnboardingEngine::persistStep()
{
    m_hasNavigated = true;
    if (!m_c.persistsStep || !m_c.settings)
        return;
    const qsizetype canonical = m_c.canonicalSteps.indexOf(currentStep());
    const int number = canonical >= 0 ? int(canonical) : m_index;
    if (number != m_c.settings->desktopOnboardingStep())
        m_c.settings->setDesktopOnboardingStep(number);
}

int OnboardingEngine::declarationPosition(OnboardingStepKind kind)
{
    const int position = int(kind);
    return position >= 0 && position <= int(OnboardingStepKind::done) ? position : -1;
}

void OnboardingEngine::advance()
{
    if (m_index < int(m_c.steps.size()) - 1) {
        setIndex(m_index + 1);
        persistStep();
        const OnboardingStepKind current = currentStep();
        TelemetryService::track(QStringLiteral("onboarding_step_viewed"),
            { { QStringLiteral("step"), OnboardingSteps::name(current) },
                { QStringLiteral("step_position"), QString::number(declarationPosition(current)) } });
        return;
    }
    if (m_c.reportsCompletion && m_c.settings)
        reportCompletionIfNeeded(m_c.settings->defaults());
    qCInfo(lcOnboarding) << "advance: past the last step, finishing";
    if (m_c.finish)
        m_c.finish();
}

void OnboardingEngine::reportCompletionIfNeeded(QSettings &defaults)
{
    static std::mutex lock;
    {
        std::lock_guard guard(lock);
        if (defaults.value(QLatin1String(completionReportedKey)).toBool())
            return;
        defaults.setValue(QLatin1String(completionReportedKey), true);
    }
    TelemetryService::track(QStringLiteral("onboarding_completed"));
}

void OnboardingEngine::setCloud(CloudAvailability value)
{
    if (value == m_cloud)
        return;
    m_cloud = value;
    Q_EMIT cloudChanged(value);
}

void OnboardingEngine::setNotification(NotificationAuthorizationStatus value)
{
    if (value == m_notification)
        return;
    m_notification = value;
    Q_EMIT notificationChanged(value);
}

QCoro::Task<> OnboardingEngine::refreshCloud()
{
    setCloud(CloudAvailability::checking);
    CloudAccountProviding *provider = m_c.providers.cloud;
    QPointer<OnboardingEngine> self(this);
    CloudAvailability answer = CloudAvailability::notConfigured;
    if (provider) {
        QCoro::Task<CloudAvailability> asking = provider->availability();
        answer = co_await std::move(asking);
    }
    if (self)
        self->setCloud(answer);
}

QCoro::Task<> OnboardingEngine::requestNotifications()
{
    const QString permission = QStringLiteral("notifications");
    TelemetryService::track(
        QStringLiteral("permission_prompt_shown"), { { QStringLiteral("permission"), permission } });
    NotificationAuthorizationProviding *provider = m_c.providers.notifications;
    QPointer<OnboardingEngine> self(this);
    if (provider) {
        QCoro::Task<bool> requesting = provider->requestAuthorization();
        co_await std::move(requesting);
        QCoro::Task<NotificationAuthorizationStatus> reading = provider->status();
        const NotificationAuthorizationStatus status = co_await std::move(reading);
        if (!self)
            co_return;
        setNotification(status);
    }
    const QString outcome = m_notification == NotificationAuthorizationStatus::authorized
        ? QStringLiteral("granted")
        : QStringLiteral("denied");
    TelemetryService::track(QStringLiteral("permission_result"),
        { { QStringLiteral("permission"), permission }, { QStringLiteral("result"), outcome } });
    TelemetryService::track(QStringLiteral("permission_prompt_responded"),
        { { QStringLiteral("permission"), permission }, { QStringLiteral("outcome"), outcome } });
}

} // namespace tessaly
