#include "tessaly/Onboarding/OnboardingWelcomeContent.h"

#include "Telemetry/TelemetryService.h"
#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/Onboarding/OnboardingStepLayout.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/OnboardingAccentCallout.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

OnboardingWelcomeContent::OnboardingWelcomeContent(OnboardingEngine &engine, QWidget *parent)
    : OnboardingStepLayout(QStringLiteral("onb-slide-welcome"), parent)
{
    setObjectName(QStringLiteral("onboardingWelcome"));
    // The texts are this page's own children, laid out in a column without a widget holding them.
    QVBoxLayout *column = contentColumn();
    column->addWidget(OnboardingStepLayout::title(tr("Tessaly"), this));
    column->addWidget(
        OnboardingStepLayout::subtitle(tr("Instant screenshot sync across all your computers."), this));
    column->addWidget(new OnboardingAccentCallout(
        QStringLiteral(
            "Named and summarized by on-device AI. Found by what is inside them, not just a file name."),
        AppIcon::sparkles, AppColor::accent(), this));
    column->addWidget(new OnboardingAccentCallout(
        QStringLiteral("Tessaly has no servers of its own. Text recognition happens "
                       "entirely on your device, and its results sync — like your "
                       "screenshots — only through your private sync service."),
        std::nullopt, AppColor::accent(), this));
    m_continue = placeWithContinue(column, QStringLiteral("onboardingContinueButton"));
    QObject::connect(m_continue, &QPushButton::clicked, this, [&engine] {
        TelemetryService::track(QStringLiteral("onboarding_action_clicked"),
            { { QStringLiteral("step"), QStringLiteral("welcome") },
                { QStringLiteral("action"), QStringLiteral("continue") } });
        engine.advance();
    });
}

} // namespace tessaly
