#pragma once

#include "tessaly/Onboarding/OnboardingPageServices.h"
#include "tessaly/Onboarding/OnboardingSteps.h"
#include "tessaly/UIKit/OnboardingStepLayout.h"

#include <QPointer>
#include <QWidget>

class QAbstractAnimation;
class QLayoutItem;

namespace tessaly {

class OnboardingEngine;
class OnboardingPageDots;

// The whole content of the onboarding window: the engine's current step as one page, the page
// dots under it, 480 x 560. Every page ends by moving the engine on; there is no way back. A new
// index replaces the page: the new one slides in from the right while the old one leaves to the
// left, or swaps at once with reduce motion on. Main thread.
class OnboardingFlow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize contentSize = OnboardingStepLayout::pageSize;
    static constexpr int slideDurationMs = 400;

    // The engine must outlive the flow.
    OnboardingFlow(OnboardingEngine &engine, OnboardingPageServices services, QWidget *parent = nullptr);
    ~OnboardingFlow() override;

    OnboardingEngine &engine() const { return m_engine; }
    // The page of the current step.
    QWidget *currentPage() const { return m_page; }
    OnboardingPageDots *pageDots() const { return m_dots; }
    // Gives the keyboard to the current page's primary button (else the page).
    void focusCurrentPage();
    // Whether a slide between two pages runs.
    bool isSliding() const;
    // What was last announced to screen readers on a page change ("Step 2 of 8"); empty until the
    // first change (nothing is announced when the flow first shows).
    const QString &announcement() const { return m_announcement; }

    // The page of `kind` over `engine`.
    static QWidget *makePage(
        OnboardingStepKind kind, OnboardingEngine &engine, const OnboardingPageServices &services);

Q_SIGNALS:
    // A new page became current ("Onboarding progress, step n of m" for screen readers).
    void pageChanged(int index);
    // The current page stands in its place: at once, or when its slide in has ended.
    void pageSettled();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showIndex(int index);
    bool reduceMotion() const;
    QRect pageRect() const;
    // The current step's page, made and placed on the page area (not yet shown).
    QWidget *placedPage();

    OnboardingEngine &m_engine;
    OnboardingPageServices m_services;
    // The room the flow's layout keeps for the pages.
    QLayoutItem *m_area = nullptr;
    OnboardingPageDots *m_dots = nullptr;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_leaving;
    QPointer<QAbstractAnimation> m_animation;
    QString m_announcement;
};

} // namespace tessaly
