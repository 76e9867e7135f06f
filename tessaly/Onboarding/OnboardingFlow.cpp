#include "tessaly/Onboarding/OnboardingFlow.h"

#include "Core/Logging.h"
#include "Platform/Appearance/MotionPreferenceSource.h"
#include "tessaly/Onboarding/ImportFolderStep.h"
#include "tessaly/Onboarding/OnboardingCloudContent.h"
#include "tessaly/Onboarding/OnboardingDiagnosticsContent.h"
#include "tessaly/Onboarding/OnboardingDoneContent.h"
#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/Onboarding/OnboardingNotificationsContent.h"
#include "tessaly/Onboarding/OnboardingPageDots.h"
#include "tessaly/Onboarding/OnboardingPrivacyContent.h"
#include "tessaly/Onboarding/OnboardingRecentPanelContent.h"
#include "tessaly/Onboarding/OnboardingSearchContent.h"
#include "tessaly/Onboarding/OnboardingShortcutsContent.h"
#include "tessaly/UIKit/OnboardingStepLayout.h"
#include "tessaly/Onboarding/OnboardingSystemShortcutsContent.h"
#include "tessaly/Onboarding/OnboardingWelcomeContent.h"
#include "tessaly/SystemIntegration/ScreenRecordingPermissionView.h"
#include "tessaly/UIKit/FocusRing.h"
#include "tessaly/UIKit/KeptDrawing.h"
#include "tessaly/UIKit/OnboardingActionWidthModifier.h"

#include <QAccessible>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcOnboarding)

namespace {

// A step without a page of its own still has a way forward: Continue alone.
QWidget *continueOnlyPage(OnboardingEngine &engine)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(16);
    layout->addStretch();
    QPushButton *button = OnboardingStepLayout::primaryButton(
        OnboardingFlow::tr("Continue"), QStringLiteral("onboardingContinueOnly"), page);
    button->setDefault(true);
    layout->addWidget(OnboardingActionWidthModifier::wrap(button));
    layout->addStretch();
    QObject::connect(button, &QPushButton::clicked, page, [&engine] { engine.advance(); });
    return page;
}

QWidget *donePage(OnboardingEngine &engine, const OnboardingPageServices &services)
{
    OnboardingDoneSetup setup;
    setup.digits
        = services.captureDigits ? services.captureDigits() : HotKeyConfig::CaptureDigits { 6, 7, 8 };
    setup.openAtLogin = services.openAtLoginDefault && services.openAtLoginDefault();
    setup.applyOpenAtLogin = services.applyOpenAtLogin;
    setup.productLink = services.productLink;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *content = new OnboardingDoneContent(std::move(setup));
    layout->addWidget(
        new OnboardingStepLayout(QStringLiteral("onb-slide-done"), content, nullptr, false, page));
    QObject::connect(content, &OnboardingDoneContent::finished, page, [&engine] { engine.advance(); });
    page->setFocusProxy(content);
    return page;
}

QWidget *screenRecordingPage(OnboardingEngine &engine, const OnboardingPageServices &services)
{
    if (!services.screenRecording.permission)
        return continueOnlyPage(engine);
    ScreenRecordingPermissionView::Dependencies deps;
    deps.model = services.screenRecording;
    deps.isOnboarding = true;
    deps.onDismiss = [&engine] { engine.advance(); };
    auto *view = new ScreenRecordingPermissionView(std::move(deps));
    view->setObjectName(QStringLiteral("onboardingScreenRecording"));
    return view;
}

} // namespace

OnboardingFlow::OnboardingFlow(OnboardingEngine &engine, OnboardingPageServices services, QWidget *parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("onboardingFlow"));
    KeptDrawing::markDrawsNothing(this);
    setAccessibleName(tr("Tessaly onboarding"));
    setFixedSize(contentSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(0);
    // The pages' area is room the layout keeps above the dots, not a widget of its own: the pages
    // are the flow's children placed on that room, and a holder widget would only be one more to
    // make, show and paint at every opening.
    layout->addStretch(1);
    m_area = layout->itemAt(0);
    m_dots = new OnboardingPageDots(this);
    layout->addWidget(m_dots, 0, Qt::AlignHCenter);
    m_dots->setState(int(engine.steps().size()), engine.index());
    // Laid out now, the first page is made at its own size: placed on a room not yet measured, it
    // would be laid out once at a default size and again when the window shows.
    layout->activate();

    connect(&engine, &OnboardingEngine::indexChanged, this, &OnboardingFlow::showIndex);
    m_page = placedPage();
    m_page->setGeometry(pageRect());
    m_page->show();
}

OnboardingFlow::~OnboardingFlow() = default;

QWidget *OnboardingFlow::makePage(
    OnboardingStepKind kind, OnboardingEngine &engine, const OnboardingPageServices &services)
{
    using K = OnboardingStepKind;
    switch (kind) {
    case K::welcome:
        return new OnboardingWelcomeContent(engine, services);
    case K::privacy:
        return new OnboardingPrivacyContent(engine);
    case K::search:
        return new OnboardingSearchContent(engine);
    case K::diagnostics:
        return new OnboardingDiagnosticsContent(engine);
    case K::screenRecording:
        return screenRecordingPage(engine, services);
    case K::disableShortcuts:
        return new OnboardingSystemShortcutsContent(engine, services);
    case K::shortcuts:
        return new OnboardingShortcutsContent(engine, services);
    case K::recentPanel:
        return new OnboardingRecentPanelContent(engine, services);
    case K::importFolder:
        return new ImportFolderStep(engine, services);
    case K::done:
        return donePage(engine, services);
    case K::iCloud:
        return new OnboardingCloudContent(engine);
    case K::notifications:
        return new OnboardingNotificationsContent(engine);
    case K::photosPermission:
    case K::importing:
        break;
    }
    return continueOnlyPage(engine);
}

QWidget *OnboardingFlow::placedPage()
{
    QWidget *page = makePage(m_engine.currentStep(), m_engine, m_services);
    page->setParent(this);
    // First among the flow's children, as screen readers went through the page area before the
    // dots; the page and the dots never overlap.
    page->lower();
    // The pages draw nothing of their own: what they hold is painted on the window's colour.
    KeptDrawing::markDrawsNothing(page);
    FocusRing::install(page);
    return page;
}

void OnboardingFlow::focusCurrentPage()
{
    if (!m_page)
        return;
    if (m_page->focusProxy()) {
        m_page->setFocus();
        return;
    }
    for (QPushButton *button : m_page->findChildren<QPushButton *>()) {
        if (button->isDefault() && button->isVisibleTo(m_page) && button->isEnabled()) {
            button->setFocus();
            return;
        }
    }
    m_page->setFocus();
}

bool OnboardingFlow::reduceMotion() const
{
    return m_services.motion && m_services.motion->reduceMotion();
}

bool OnboardingFlow::isSliding() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

QRect OnboardingFlow::pageRect() const
{
    return m_area->geometry();
}

void OnboardingFlow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_page && !isSliding())
        m_page->setGeometry(pageRect());
}

void OnboardingFlow::showIndex(int index)
{
    if (m_animation)
        m_animation->stop(); // ends the earlier slide where it is; its finish removes the page
    if (m_leaving)
        delete m_leaving.data();
    // The video window belongs to the system-shortcuts page: it does not outlive it.
    if (qobject_cast<OnboardingSystemShortcutsContent *>(m_page) && m_services.closeShortcutsVideo)
        m_services.closeShortcutsVideo();
    m_leaving = m_page;
    m_page = placedPage();
    const QRect rect = pageRect();
    m_dots->setState(int(m_engine.steps().size()), index, !reduceMotion() && isVisible());
    qCInfo(lcOnboarding).noquote() << QStringLiteral("onboarding page %1 of %2 shown: %3")
                                          .arg(index + 1)
                                          .arg(m_engine.steps().size())
                                          .arg(OnboardingSteps::name(m_engine.currentStep()));
    if (reduceMotion() || !m_leaving || !isVisible()) {
        delete m_leaving.data();
        m_page->setGeometry(rect);
        m_page->show();
        QMetaObject::invokeMethod(this, &OnboardingFlow::pageSettled, Qt::QueuedConnection);
    } else {
        m_page->setGeometry(rect.translated(rect.width(), 0));
        m_page->show();
        auto *group = new QParallelAnimationGroup(this);
        auto *in = new QPropertyAnimation(m_page, "pos", group);
        in->setEndValue(rect.topLeft());
        auto *out = new QPropertyAnimation(m_leaving, "pos", group);
        out->setEndValue(rect.topLeft() - QPoint(rect.width(), 0));
        for (QPropertyAnimation *animation : { in, out }) {
            animation->setDuration(slideDurationMs);
            animation->setEasingCurve(QEasingCurve::InOutQuad);
        }
        QPointer<QWidget> leaving = m_leaving;
        connect(group, &QAbstractAnimation::finished, this, [this, leaving] {
            delete leaving.data();
            if (m_page)
                m_page->setGeometry(pageRect());
            Q_EMIT pageSettled();
        });
        m_animation = group;
        group->start(QAbstractAnimation::DeleteWhenStopped);
    }
    focusCurrentPage();
    QAccessibleEvent dots(m_dots, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&dots);
    // The position, said once per change: an alert carrying the flow's description.
    m_announcement = tr("Step %1 of %2").arg(index + 1).arg(m_engine.steps().size());
    setAccessibleDescription(m_announcement);
    QAccessibleEvent announce(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
    Q_EMIT pageChanged(index);
}

} // namespace tessaly
