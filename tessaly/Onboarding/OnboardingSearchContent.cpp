/*
 * Builds a fixed page of title, subtitle and one feature card, then wires its Continue button
 * straight to the engine, so nothing on the page changes after construction.
 */
#include "tessaly/Onboarding/OnboardingSearchContent.h"

#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/UIKit/OnboardingStepLayout.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

OnboardingSearchContent::OnboardingSearchContent(OnboardingEngine &engine, QWidget *parent)
    : OnboardingStepLayout(QStringLiteral("onb-slide-search"), parent)
{
    setObjectName(QStringLiteral("onboardingSearch"));
    auto *content = new QWidget;
    QVBoxLayout *column = OnboardingStepLayout::column(content);
    column->addWidget(OnboardingStepLayout::title(tr("Find Any Screenshot"), content));
    column->addWidget(OnboardingStepLayout::subtitle(
        tr("Search finds screenshots by what's in them, not just their name."), content));
    column->addWidget(OnboardingStepLayout::featureCard(AppIcon::search, tr("On-Device Search"),
        tr("Tessaly searches the text and the content of your screenshots right on this device."), content));
    m_continue = placeWithContinue(content, QStringLiteral("onboardingSearchContinue"));
    // The engine is captured by reference and must outlive the page; with the page as context
    // object, the connection ends when the page is destroyed.
    QObject::connect(m_continue, &QPushButton::clicked, this, [&engine] { engine.advance(); });
}

} // namespace tessaly
