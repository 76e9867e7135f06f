#include "tessaly/Onboarding/OnboardingDiagnosticsContent.h"

#include "Core/Logging.h"
#include "Telemetry/TelemetryConsent.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/UIKit/OnboardingStepLayout.h"
#include "tessaly/UIKit/OnboardingFinePrint.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcOnboarding)

OnboardingDiagnosticsContent::OnboardingDiagnosticsContent(OnboardingEngine &engine, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingDiagnostics"));
    const bool canRefuse = TelemetryConsent::isConsentToggleShown();
    auto *content = new QWidget;
    QVBoxLayout *column = OnboardingStepLayout::column(content);
    column->addWidget(OnboardingStepLayout::title(tr("Help improve Tessaly"), content));
    column->addWidget(
        OnboardingStepLayout::subtitle(tr("Anonymous crash reports help us fix bugs quickly."), content));
    column->addWidget(OnboardingStepLayout::featureCard(AppIcon::gear, tr("Strictly Anonymous"),
        tr("Diagnostics never include your screenshots or their text. Only images you attach yourself are "
           "sent."),
        content));
    column->addWidget(
        new OnboardingFinePrint(tr("Diagnostics can be turned off at any time in Settings."), content));

    m_optOut = OnboardingStepLayout::secondaryButton(
        tr("Opt Out"), QStringLiteral("onboardingDiagnosticsOptOut"), this);
    m_optOut->setEnabled(canRefuse);
    m_allow = OnboardingStepLayout::primaryButton(canRefuse ? tr("Allow & Continue") : tr("Continue"),
        canRefuse ? QStringLiteral("onboardingDiagnosticsAllow")
                  : QStringLiteral("onboardingDiagnosticsContinue"),
        this);
    m_allow->setDefault(true);
    QWidget *actions = OnboardingStepLayout::buttonRow({ m_optOut, m_allow }, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new OnboardingStepLayout(QStringLiteral("onb-slide-diagnostics"), content, actions, true, this));

    connect(m_optOut, &QPushButton::clicked, this, [&engine] {
        qCInfo(lcOnboarding) << "diagnostics page: Opt Out, consent off";
        TelemetryService::setUserConsent(false);
        engine.advance();
    });
    connect(m_allow, &QPushButton::clicked, this, [&engine] {
        TelemetryService::track(QStringLiteral("onboarding_action_clicked"),
            { { QStringLiteral("step"), QStringLiteral("diagnostics") },
                { QStringLiteral("action"), QStringLiteral("continue") } });
        TelemetryService::setUserConsent(true);
        engine.advance();
    });
}

} // namespace tessaly
