/*
 * Builds the first page from texts chosen by two yes-or-no questions to the services: whether sync
 * is configured and whether a language model is. The constructor asks both once, picks the wording
 * through texts(), and stacks title, subtitle and two callouts above a Continue button. Pressing
 * that button records the action and then advances the engine.
 */
#include "tessaly/Onboarding/OnboardingWelcomeContent.h"

#include "Telemetry/TelemetryService.h"
#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/UIKit/OnboardingStepLayout.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/OnboardingAccentCallout.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

// Depends on its two arguments alone, so each of the four combinations can be produced without
// building a page. Sync decides the subtitle and the privacy text; the language model decides the
// naming text.
OnboardingWelcomeContent::Texts OnboardingWelcomeContent::texts(bool cloudConfigured, bool languageModelConfigured)
{
    Texts t;
    t.subtitle = cloudConfigured
        ? tr("Instant screenshot sync across all your computers.")
        : tr("Your screenshots in one library on this computer. Sync across your computers turns on "
             "once a sync server is set up in Tessaly.conf (see the README's Cloud section).");
    t.namingCallout = languageModelConfigured
        ? tr("Named and summarized by your own language model. Found by what is inside them, not just "
             "a file name.")
        : tr("Found by what is inside them, not just a file name. Names and summaries come from a "
             "language model you run yourself, once it is set up in Settings \u203A About & Support "
             "\u203A On-device AI.");
    // The privacy wording follows sync because recognition results leave the computer with the
    // screenshots once a sync server is set up; without one it can say they stay here.
    t.privacyCallout = cloudConfigured
        ? tr("Tessaly has no servers of its own. Text recognition happens entirely on your computer, "
             "and its results sync \u2014 like your screenshots \u2014 only through the sync server you "
             "set up.")
        : tr("Tessaly has no servers of its own. Text recognition happens entirely on this computer, "
             "and its results stay here with your screenshots.");
    return t;
}

OnboardingWelcomeContent::OnboardingWelcomeContent(
    OnboardingEngine &engine, const OnboardingPageServices &services, QWidget *parent)
    : OnboardingStepLayout(QStringLiteral("onb-slide-welcome"), parent)
{
    setObjectName(QStringLiteral("onboardingWelcome"));
    // A service left empty counts as not configured: it is tested before it is called, which
    // matters because services defaults to an empty set and calling an empty std::function throws.
    // The answers are read once, so a later change of configuration does not alter a page already
    // built.
    const Texts shown = texts(services.cloudConfigured && services.cloudConfigured(),
        services.languageModelConfigured && services.languageModelConfigured());
    // The texts are this page's own children, laid out in a column without a widget holding them.
    QVBoxLayout *column = contentColumn();
    column->addWidget(OnboardingStepLayout::title(tr("Tessaly"), this));
    QLabel *subtitle = OnboardingStepLayout::subtitle(shown.subtitle, this);
    subtitle->setObjectName(QStringLiteral("onboardingWelcomeSubtitle"));
    column->addWidget(subtitle);
    auto *naming = new OnboardingAccentCallout(shown.namingCallout, AppIcon::sparkles, AppColor::accent(), this);
    naming->setObjectName(QStringLiteral("onboardingWelcomeNaming"));
    column->addWidget(naming);
    // Passes no icon, unlike the naming callout above, which has the sparkles.
    auto *privacy = new OnboardingAccentCallout(shown.privacyCallout, std::nullopt, AppColor::accent(), this);
    privacy->setObjectName(QStringLiteral("onboardingWelcomePrivacy"));
    column->addWidget(privacy);
    m_continue = placeWithContinue(column, QStringLiteral("onboardingContinueButton"));
    // The engine is captured by reference, so it has to outlive this page. Naming the page as
    // context ends the connection when the page is destroyed. The click is recorded before
    // advance(), while this step is still the current one.
    QObject::connect(m_continue, &QPushButton::clicked, this, [&engine] {
        TelemetryService::track(QStringLiteral("onboarding_action_clicked"),
            { { QStringLiteral("step"), QStringLiteral("welcome") },
                { QStringLiteral("action"), QStringLiteral("continue") } });
        engine.advance();
    });
}

} // namespace tessaly
