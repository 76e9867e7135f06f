/*
 * Shows the panel shortcut as key caps and lets the user try it on the spot. A matching key press
 * goes from the key monitor to togglePanel(), which calls the program's hooks; the success text
 * waits for the live test's signal and not for the key press. Separately, a timer lights the caps
 * one after another. Showing the page installs the monitor and, unless motion is reduced, starts
 * the timer; hiding it undoes both.
 */
#include "tessaly/Onboarding/OnboardingRecentPanelContent.h"

#include "Core/Logging.h"
#include "Platform/Appearance/MotionPreferenceSource.h"
#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/Onboarding/OnboardingKeyMonitor.h"
#include "tessaly/Onboarding/OnboardingLiveTest.h"
#include "tessaly/UIKit/OnboardingStepLayout.h"
#include "tessaly/SystemIntegration/ShortcutKeyCaps.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/OnboardingActionWidthModifier.h"
#include "tessaly/UIKit/OnboardingGlassCard.h"
#include "tessaly/UIKit/ScaledHighlight.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcOnboarding)

namespace {
// The caps, the status text and the key match all derive from this digit, so they can't disagree.
constexpr int panelDigit = 2;
// A cycle: each key lights 0.5 s after the one before, all three hold 1.1 s, then a 0.65 s pause.
std::chrono::milliseconds waitAfter(int pressed, int count)
{
    using std::chrono::milliseconds;
    // The result is how long the state just shown stays. With three caps: 650 ms with none lit,
    // 500 with one, 500 with two, 1100 with all, so a round takes 2750 ms.
    if (pressed == 0)
        return milliseconds(650);
    return pressed == count ? milliseconds(1100) : milliseconds(500);
}
} // namespace

OnboardingRecentPanelContent::OnboardingRecentPanelContent(
    OnboardingEngine &engine, const OnboardingPageServices &services, QWidget *parent)
    : OnboardingStepLayout(QStringLiteral("onb-slide-recent-panel"), parent)
    , m_services(services)
    , m_clock(services.clock ? *services.clock : Clock::system())
{
    setObjectName(QStringLiteral("onboardingRecentPanel"));
    auto *content = new QWidget;
    QVBoxLayout *column = OnboardingStepLayout::column(content);
    column->addWidget(OnboardingStepLayout::title(tr("Recent Screenshots Panel"), content));
    column->addWidget(
        OnboardingStepLayout::subtitle(tr("Show and hide your recent captures from anywhere."), content));

    auto *cardContent = new QWidget;
    auto *cardColumn = new QVBoxLayout(cardContent);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch();
    for (const QString &key : keys()) {
        auto *cap = new QLabel(key);
        cap->setAlignment(Qt::AlignCenter);
        cap->setMinimumSize(38, 38);
        cap->setAccessibleName(key);
        // A pressed key grows a little about its centre.
        auto *grown = new ScaledHighlight(cap, QMargins(), 6, pressedScale, cardContent);
        row->addWidget(grown);
        // The two lists run in parallel: entry i of both belongs to the same key, and setPressed()
        // relies on that.
        m_caps << cap;
        m_keyCaps << grown;
    }
    row->addStretch();
    cardColumn->addLayout(row);
    m_status = OnboardingStepLayout::statusLine(
        tr("Press %1 anytime to show and hide your floating history panel.")
            .arg(HotKeyConfig::captureShortcutText(panelDigit)),
        QStringLiteral("onboardingRecentPanelStatus"), cardContent);
    cardColumn->addWidget(m_status);
    column->addWidget(new OnboardingGlassCard(cardContent, content));

    m_continue = placeWithContinue(content, QStringLiteral("onboardingRecentPanelContinue"));

    // Runs on the same clock as the highlight cycle, so a clock given in the services drives both.
    m_liveTest = new OnboardingLiveTest(
        engine, OnboardingStepKind::recentPanel, m_services.notifications, m_clock, this);
    connect(m_liveTest, &OnboardingLiveTest::tried, this, &OnboardingRecentPanelContent::showSuccess);
    // Goes through the live test and not straight to the engine, because didAdvance() reads its
    // answer there.
    connect(m_continue, &QPushButton::clicked, this, [this] { m_liveTest->advanceOnce(); });
    // The handler returns true just for the panel key, after acting on it; other keys get false.
    m_monitor = new OnboardingKeyMonitor(
        [this](const QKeyEvent &event) {
            if (!isPanelKey(event))
                return false;
            togglePanel();
            return true;
        },
        this);
    // Gives the caps their unlit style now, since with reduced motion no cycle comes to set it.
    setPressed(0);
}

OnboardingRecentPanelContent::~OnboardingRecentPanelContent() = default;

QStringList OnboardingRecentPanelContent::keys()
{
    return ShortcutKeyCaps::keyLabels(HotKeyConfig::captureShortcutText(panelDigit));
}

bool OnboardingRecentPanelContent::isPanelKey(const QKeyEvent &event)
{
    return OnboardingKeyMonitor::hasExactlyControlShift(event)
        && OnboardingKeyMonitor::digitOf(event) == panelDigit;
}

void OnboardingRecentPanelContent::togglePanel()
{
    // The panel's state is asked at each press and not remembered, so a panel opened or closed by
    // other means is still toggled the right way. An unset hook counts as hidden.
    const bool shown = m_services.isPanelShown && m_services.isPanelShown();
    qCInfo(lcOnboarding).noquote()
        << QStringLiteral("recent panel slide: %1 the panel").arg(shown ? "hiding" : "showing");
    if (shown) {
        if (m_services.hidePanel)
            m_services.hidePanel();
    } else if (m_services.presentHistoryPanel) {
        m_services.presentHistoryPanel();
    }
}

bool OnboardingRecentPanelContent::hasToggled() const
{
    // The live test holds this state; the page has no flag of its own that could drift from it.
    return m_liveTest->hasTried();
}

bool OnboardingRecentPanelContent::didAdvance() const
{
    return m_liveTest->didAdvance();
}

void OnboardingRecentPanelContent::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window is looked up here because during construction the page may not yet sit in its
    // final one.
    m_monitor->install(window());
    // The preference is read when the page is shown, so a change made meanwhile counts from the
    // next showing. Starting at 1 lights the first cap at once.
    if (!(m_services.motion && m_services.motion->reduceMotion()))
        runCycle(1);
}

void OnboardingRecentPanelContent::hideEvent(QHideEvent *event)
{
    m_monitor->remove();
    // Without this the timer would go on restyling the caps of a hidden page. Clearing them makes
    // the next showing start from unlit caps.
    m_cycle.cancel();
    setPressed(0);
    QWidget::hideEvent(event);
}

void OnboardingRecentPanelContent::runCycle(int step)
{
    const int count = int(m_caps.size());
    // One state more than there are caps, for the pause: with three caps the states run 1, 2, 3,
    // 0, 1. Step 4 gives 4 % 4 = 0.
    const int pressed = step % (count + 1);
    setPressed(pressed);
    // Drops a wait still pending, so that a repeated call leaves one chain of timers and not two
    // running side by side.
    m_cycle.cancel();
    m_cycle
        = m_clock.scheduleAfter(waitAfter(pressed, count), this, [this, pressed] { runCycle(pressed + 1); });
}

// Lights the first `count` caps and dims the rest; 0 dims all of them. Every cap is styled again
// each time, so the result doesn't depend on the state before.
void OnboardingRecentPanelContent::setPressed(int count)
{
    m_pressed = count;
    for (int i = 0; i < m_caps.size(); ++i) {
        const bool pressed = i < count;
        QColor fill = pressed ? AppColor::accent() : AppColor::primary();
        fill.setAlphaF(pressed ? 0.12 : 0.06);
        QColor border = pressed ? AppColor::accent() : AppColor::primary();
        border.setAlphaF(pressed ? 0.4 : 0.1);
        m_caps.at(i)->setStyleSheet(
            QStringLiteral("QLabel { border-radius: 6px; padding: 0 6px; background: %1; "
                           "border: 1px solid %2; color: %3; font-weight: 500; }")
                .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb),
                    pressed ? AppColor::accent().name() : QStringLiteral("palette(text)")));
        // Transparent colours are passed because the style sheet above already draws fill and
        // border; what remains is the growth of a pressed cap.
        m_keyCaps.at(i)->setHighlighted(pressed, Qt::transparent, Qt::transparent);
    }
}

void OnboardingRecentPanelContent::showSuccess()
{
    // The base class name is needed: this method hides the base's helper of the same name, and an
    // unqualified call with two arguments would not compile.
    OnboardingStepLayout::showSuccess(m_status, tr("Panel revealed!"));
}

} // namespace tessaly
