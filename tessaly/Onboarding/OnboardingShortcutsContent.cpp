/*
 * Turns key presses in the onboarding window into capture requests and reports the outcome in one
 * status line. A press goes from the key monitor through modeFor to requestCapture, which calls
 * the performCapture service. Success does not come back along that path: the live test signals
 * it, and only then does the status text change for good. The monitor and the highlight timer run
 * from showEvent to hideEvent, while the live test lasts as long as the page.
 */
#include "tessaly/Onboarding/OnboardingShortcutsContent.h"

#include "Core/Logging.h"
#include "Platform/Appearance/MotionPreferenceSource.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/HotKeys/GlobalShortcutStatus.h"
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

// Asks the service again on every call instead of keeping a copy, so a digit changed while the
// page is open counts for the next key press and the next hint. Without a service the digits 6, 7
// and 8 apply.
HotKeyConfig::CaptureDigits digitsOf(const OnboardingPageServices &services)
{
    return services.captureDigits ? services.captureDigits() : HotKeyConfig::CaptureDigits { 6, 7, 8 };
}

} // namespace

// The clock is kept as a reference, so one passed in through the services must outlive the page.
// The status line has to exist before refreshHint runs, and the live test is created after that
// first run, which is why refreshHint accepts a null live test.
OnboardingShortcutsContent::OnboardingShortcutsContent(
    OnboardingEngine &engine, const OnboardingPageServices &services, QWidget *parent)
    : OnboardingStepLayout(QStringLiteral("onb-slide-shortcuts"), parent)
    , m_engine(engine)
    , m_services(services)
    , m_clock(services.clock ? *services.clock : Clock::system())
{
    setObjectName(QStringLiteral("onboardingShortcuts"));
    const HotKeyConfig::CaptureDigits digits = digitsOf(m_services);
    auto *content = new QWidget;
    QVBoxLayout *column = OnboardingStepLayout::column(content);
    column->addWidget(OnboardingStepLayout::title(tr("Capture Shortcuts"), content));
    column->addWidget(OnboardingStepLayout::subtitle(
        tr("Try it right now — press any shortcut to test capture."), content));

    auto *cardContent = new QWidget;
    auto *cardColumn = new QVBoxLayout(cardContent);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(8);
    auto *columns = new QHBoxLayout;
    columns->setSpacing(8);
    // The order here fixes the column index: the loop appends to m_caps, m_highlights and m_labels
    // in step, so index 1 is Region in each list. A fourth entry would also need the modulus in
    // scheduleHighlight changed.
    const QList<std::pair<QString, int>> entries { { tr("Full Screen"), digits.fullScreen },
        { tr("Region"), digits.region }, { tr("Capture Bar"), digits.interactive } };
    for (const auto &[label, digit] : entries) {
        auto *box = new QVBoxLayout;
        box->setSpacing(4);
        auto *caps = new ShortcutKeyCaps(digit, ShortcutKeyCaps::Mode::compact, false);
        // The highlighted column's keys stand on an accent backdrop, a little larger.
        auto *lit = new ScaledHighlight(caps, QMargins(8, 4, 8, 4), 10, highlightScale, cardContent);
        auto *name = new QLabel(label, cardContent);
        name->setAlignment(Qt::AlignHCenter);
        box->addWidget(lit, 0, Qt::AlignHCenter);
        m_highlights << lit;
        box->addWidget(name);
        columns->addLayout(box, 1);
        m_caps << caps;
        m_labels << name;
    }
    cardColumn->addLayout(columns);
    m_status = OnboardingStepLayout::statusLine(
        hintText(digits), QStringLiteral("onboardingShortcutsStatus"), cardContent);
    cardColumn->addWidget(m_status);
    column->addWidget(new OnboardingGlassCard(cardContent, content));

    m_continue = placeWithContinue(content, QStringLiteral("onboardingShortcutsContinue"));

    // The binding state can change while the page exists, so the hint is recomputed on each
    // change, not just at construction.
    if (m_services.shortcutStatus)
        connect(m_services.shortcutStatus, &GlobalShortcutStatus::changed, this,
            &OnboardingShortcutsContent::refreshHint);
    refreshHint();

    m_liveTest = new OnboardingLiveTest(
        engine, OnboardingStepKind::shortcuts, m_services.notifications, m_clock, this);
    connect(m_liveTest, &OnboardingLiveTest::tried, this, &OnboardingShortcutsContent::showSuccess);
    connect(m_continue, &QPushButton::clicked, this, [this] {
        TelemetryService::track(QStringLiteral("onboarding_action_clicked"),
            { { QStringLiteral("step"), QStringLiteral("shortcuts") },
                { QStringLiteral("action"), QStringLiteral("continue") } });
        // Goes through the live test and not straight to the engine, because the delayed move
        // after a success uses the same object; that keeps a click during the delay from moving
        // the flow twice.
        m_liveTest->advanceOnce();
    });
    m_monitor = new OnboardingKeyMonitor(
        [this](const QKeyEvent &event) {
            const std::optional<CaptureMode> mode = modeFor(event, digitsOf(m_services));
            // A press that matches no capture stops at the empty mode and yields false, so
            // requestCapture runs for matching presses only.
            return mode && requestCapture(*mode);
        },
        this);
    refreshHighlight();
}

OnboardingShortcutsContent::~OnboardingShortcutsContent() = default;

QString OnboardingShortcutsContent::hintText(const HotKeyConfig::CaptureDigits &digits)
{
    return tr("Press %1, %2 or %3 on your keyboard to test")
        .arg(HotKeyConfig::captureShortcutText(digits.fullScreen),
            HotKeyConfig::captureShortcutText(digits.region),
            HotKeyConfig::captureShortcutText(digits.interactive));
}

// The three-argument arg() fills all places in one pass, so a command that itself contained "%2"
// would be shown as it is and not be replaced again.
QString OnboardingShortcutsContent::desktopBindingText()
{
    return tr(
        "Bind shortcuts in your desktop's keyboard settings to “%1”, “%2” or “%3”, then press one to test.")
        .arg(GlobalShortcutStatus::command(GlobalShortcutStatus::Shortcut::fullScreen),
            GlobalShortcutStatus::command(GlobalShortcutStatus::Shortcut::region),
            GlobalShortcutStatus::command(GlobalShortcutStatus::Shortcut::interactive));
}

void OnboardingShortcutsContent::refreshHint()
{
    // After a successful test the line holds the success text, and a later change of the bindings
    // must not overwrite it.
    if (m_liveTest && m_liveTest->hasTried())
        return;
    const GlobalShortcutStatus *status = m_services.shortcutStatus;
    // Two separate questions are asked of the status: needsDesktopBinding picks the sentence,
    // keysChosenHere decides whether the key caps show. With no status object the key hint is used
    // and the caps stay visible.
    const bool onDesktop = status && status->needsDesktopBinding();
    m_status->setText(onDesktop ? desktopBindingText() : hintText(digitsOf(m_services)));
    // The key caps name keys only where the program or the portal binds them.
    for (ScaledHighlight *caps : std::as_const(m_highlights))
        caps->setVisible(!status || status->keysChosenHere());
}

// With region set to 7, Ctrl+Shift+7 gives region, while Ctrl+7 fails the modifier test and gives
// nothing. Should two captures share a digit, the first comparison wins, in the order full screen,
// region, interactive.
std::optional<CaptureMode> OnboardingShortcutsContent::modeFor(
    const QKeyEvent &event, const HotKeyConfig::CaptureDigits &digits)
{
    if (!OnboardingKeyMonitor::hasExactlyControlShift(event))
        return std::nullopt;
    const std::optional<int> digit = OnboardingKeyMonitor::digitOf(event);
    if (!digit)
        return std::nullopt;
    if (*digit == digits.fullScreen)
        return CaptureMode::fullScreen;
    if (*digit == digits.region)
        return CaptureMode::region;
    if (*digit == digits.interactive)
        return CaptureMode::interactive;
    return std::nullopt;
}

// Returns true even when no performCapture service is set, so the press still counts as handled. A
// return of true says nothing about whether a screenshot was made.
bool OnboardingShortcutsContent::requestCapture(CaptureMode mode)
{
    qCInfo(lcOnboarding).noquote()
        << QStringLiteral("shortcuts slide: capture %1 requested with the onboarding trigger").arg(int(mode));
    if (m_services.performCapture)
        m_services.performCapture(mode);
    return true;
}

bool OnboardingShortcutsContent::hasTriedAction() const
{
    return m_liveTest->hasTried();
}

bool OnboardingShortcutsContent::didAdvance() const
{
    return m_liveTest->didAdvance();
}

void OnboardingShortcutsContent::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Done on show because window() gives the real top-level window only once the page sits inside
    // it.
    m_monitor->install(window());
    scheduleHighlight();
}

void OnboardingShortcutsContent::hideEvent(QHideEvent *event)
{
    // A hidden page must neither react to capture keys nor keep its timer going. The highlight
    // index is kept, so the next show resumes at the same column.
    m_monitor->remove();
    m_highlightTimer.cancel();
    QWidget::hideEvent(event);
}

// Each timer fires once and its callback arms the next. Cancelling first keeps a second call from
// leaving two chains running, which would move the highlight at double pace. Reduced motion is
// checked on every arming: switched on while a timer is pending, it lets that one step happen and
// then the highlight rests until the page is shown again.
void OnboardingShortcutsContent::scheduleHighlight()
{
    m_highlightTimer.cancel();
    if (m_services.motion && m_services.motion->reduceMotion())
        return;
    m_highlightTimer = m_clock.scheduleAfter(highlightInterval, this, [this] {
        // Wraps over the three columns: 0, 1, 2, then (2 + 1) % 3 = 0, a full round in 4.8 s.
        m_highlight = (m_highlight + 1) % 3;
        refreshHighlight();
        scheduleHighlight();
    });
}

// Sets every column from m_highlight instead of only the two that changed, so it can be called at
// any time, as the constructor does for the first state.
void OnboardingShortcutsContent::refreshHighlight()
{
    for (int i = 0; i < m_labels.size(); ++i) {
        QLabel *label = m_labels.at(i);
        QFont font = label->font();
        font.setWeight(i == m_highlight ? QFont::DemiBold : QFont::Normal);
        label->setFont(font);
        label->setForegroundRole(i == m_highlight ? QPalette::WindowText : QPalette::PlaceholderText);
    }
    QColor fill = AppColor::accent();
    fill.setAlphaF(0.12);
    QColor outline = AppColor::accent();
    outline.setAlphaF(0.4);
    for (int i = 0; i < m_highlights.size(); ++i) {
        const bool lit = i == m_highlight;
        m_highlights.at(i)->setHighlighted(lit, lit ? fill : Qt::transparent, lit ? outline : Qt::transparent);
    }
}

void OnboardingShortcutsContent::showSuccess()
{
    // The qualified name is needed: this class's own showSuccess, which takes no arguments, hides
    // the inherited one.
    OnboardingStepLayout::showSuccess(m_status, tr("Awesome! Test screenshot captured."));
}

} // namespace tessaly
