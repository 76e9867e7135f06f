/*
 * Builds a page of fixed text whose one control, Continue, tells the engine to advance; the page
 * keeps no state beyond that button.
 */
#include "tessaly/Onboarding/OnboardingPrivacyContent.h"

#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/UIKit/OnboardingStepLayout.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/OnboardingAccentCallout.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

OnboardingPrivacyContent::OnboardingPrivacyContent(OnboardingEngine &engine, QWidget *parent)
    : OnboardingStepLayout(QStringLiteral("onb-slide-privacy"), parent)
{
    setObjectName(QStringLiteral("onboardingPrivacy"));
    auto *content = new QWidget;
    QVBoxLayout *column = OnboardingStepLayout::column(content, 8);
    column->addWidget(OnboardingStepLayout::title(tr("Your Privacy, Protected"), content));
    column->addWidget(OnboardingStepLayout::subtitle(
        tr("Recognition, search, names, and summaries run on device and sync only through your private sync "
           "service. Screenshots and edits sync the same way. Sharing and feedback attachments send content "
           "only "
           "when you choose."),
        content));
    column->addWidget(new OnboardingAccentCallout(
        QStringLiteral("No Tessaly account. No tracking."), std::nullopt, AppColor::accent(), content));
    // The button comes from the base layout, which places it with the content; it is kept for
    // continueButton() and the connection below.
    m_continue = placeWithContinue(content, QStringLiteral("onboardingPrivacyContinue"));
    // The lambda refers to the engine itself, so the engine must outlive the page. The connection
    // ends with the page, since the page is its context object.
    QObject::connect(m_continue, &QPushButton::clicked, this, [&engine] { engine.advance(); });
}

} // namespace tessaly
