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
    auto *content = new QWidget;
    QVBoxLayout *column = OnboardingStepLayout::column(content);
    column->addWidget(OnboardingStepLayout::title(tr("Tessaly"), content));
    column->addWidget(
        OnboardingStepLayout::subtitle(tr("Instant screenshot sync across all your computers."), content));
    column->addWidget(new OnboardingAccentCallout(
        QStringLiteral(
            "Named and summarized by on-device AI. Found by what is inside them, not just a file name."),
        AppIcon::sparkles, AppColor::accent(), content));
    column->addWidget(new OnboardingAccentCallout(
        QStringLiteral("Tessaly has no servers of its own. Text recognition happens "
                       "entirely on your device, and its results sync — like your "
                       "screenshots — only through your private sync service."),
        std::nullopt, AppColor::accent(), content));
    m_continue = placeWithContinue(content, QStringLiteral("onboardingContinueButton"));
    QObject::connect(m_continue, &QPushButton::clicked, this, [&engine] {
        TelemetryService::track(QStringLiteral("onboarding_action_clicked"),
            { { QStringLiteral("step"), QStringLiteral("welcome") },
                { QStringLiteral("action"), QStringLiteral("continue") } });
        engine.advance();
    });
}

} // namespace tessaly
