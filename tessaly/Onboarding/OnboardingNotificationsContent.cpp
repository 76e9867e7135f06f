/*
 * Keeps the page's buttons in step with the engine's notification status and turns clicks into a
 * permission request, a move to the next step, or a warning before skipping. A status read here
 * goes to the engine first and comes back through its change signal into follow(), so the page
 * holds no copy of its own. Work that waits for an answer runs in coroutines that may outlast the
 * page, so they hold on to the engine and not to the page. Handlers that can fire late ask
 * isCurrent() before they act on the step.
 */
#include "tessaly/Onboarding/OnboardingNotificationsContent.h"

#include "Core/Logging.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/UIKit/OnboardingStepLayout.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/OnboardingAccentCallout.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcOnboarding)

namespace {

// The step is reported as "permissions", which differs from the step's name in the engine. The
// action is read as Latin-1 text, so pass plain ASCII literals.
void trackAction(const char *action)
{
    TelemetryService::track(QStringLiteral("onboarding_action_clicked"),
        { { QStringLiteral("step"), QStringLiteral("permissions") },
            { QStringLiteral("action"), QLatin1String(action) } });
}

} // namespace

// Used for the warning's first button and for the accessible name of Continue while nothing has
// been asked, so the two stay worded alike.
QString OnboardingNotificationsContent::allowText()
{
    return tr("Allow Notifications");
}

QString OnboardingNotificationsContent::skipText()
{
    return tr("Continue Without Notifications");
}

OnboardingNotificationsContent::OnboardingNotificationsContent(OnboardingEngine &engine, QWidget *parent)
    : QWidget(parent)
    , m_engine(engine)
{
    setObjectName(QStringLiteral("onboardingNotifications"));
    auto *content = new QWidget;
    QVBoxLayout *column = OnboardingStepLayout::column(content);
    column->addLayout(OnboardingStepLayout::titleBlock(tr("Sync Notifications"),
        tr("Your sync service tells Tessaly about changes as they happen on your other computers."), content));
    column->addWidget(OnboardingStepLayout::featureCard(AppIcon::bell, tr("Sync Status, Without Marketing"),
        tr("Tessaly syncs new screenshots promptly whatever you choose here. Notifications add visible "
           "completion and failure alerts."),
        content));
    column->addWidget(
        new OnboardingAccentCallout(tr("Zero marketing notifications."), std::nullopt, AppColor::accent(), content));

    m_notNow = OnboardingStepLayout::secondaryButton(tr("Not Now"), QStringLiteral("onboardingNotificationsNotNow"), this);
    m_openSettings = OnboardingStepLayout::primaryButton(
        tr("Open Settings"), QStringLiteral("onboardingNotificationsOpenSettings"), this);
    // An auto-default button in a dialog answers Return once it has focus. Turning that off keeps
    // Open Settings from taking the key.
    m_openSettings->setAutoDefault(false);
    m_continue = OnboardingStepLayout::primaryButton(tr("Continue"), QStringLiteral("onboardingNotificationsAllow"), this);
    QWidget *actions = OnboardingStepLayout::buttonRow({ m_notNow, m_openSettings, m_continue }, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new OnboardingStepLayout(QStringLiteral("onb-slide-notifications"), content, actions, true, this));

    connect(m_notNow, &QPushButton::clicked, this, &OnboardingNotificationsContent::showSkipWarning);
    // One button serves two states. With permission already given it moves on without asking
    // again; otherwise it starts the request, and advancing waits for the answer.
    connect(m_continue, &QPushButton::clicked, this, [this] {
        if (m_engine.notification() == NotificationAuthorizationStatus::authorized) {
            trackAction("continue");
            m_engine.advance();
            return;
        }
        askForPermission();
    });
    connect(m_openSettings, &QPushButton::clicked, this, [this] {
        trackAction("secondary");
        if (NotificationAuthorizationProviding *provider = m_engine.notificationsProvider())
            provider->openSettings();
    });
    connect(&engine, &OnboardingEngine::notificationChanged, this, &OnboardingNotificationsContent::follow);
    // The step can change while the warning is open. Closing it then keeps a question about
    // notifications from lying over another page.
    connect(&engine, &OnboardingEngine::indexChanged, this, [this] {
        if (!isCurrent())
            closeSkipWarning();
    });
    // Back from the desktop's settings: the answer may have changed there.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            [[maybe_unused]] QCoro::Task<> reading = refresh();
    });
    // The signal reports later changes, so the status the engine already has must be applied by
    // hand; otherwise the buttons would keep their initial state until the first change.
    follow(engine.notification());
}

OnboardingNotificationsContent::~OnboardingNotificationsContent()
{
    closeSkipWarning();
}

bool OnboardingNotificationsContent::isCurrent() const
{
    // Asks the engine and not the widget's visibility, since the engine decides which step a call
    // to advance() would leave.
    return m_engine.currentStep() == OnboardingStepKind::notifications;
}

// Applies one status to all three buttons. For denied, Not Now and Open Settings show and Continue
// hides; for authorized, Continue stands alone; any other status shows Not Now and Continue.
// Object names change with the status too, so a lookup by name finds Not Now as
// "onboardingNotificationsSkip" after a refusal.
void OnboardingNotificationsContent::follow(NotificationAuthorizationStatus status)
{
    using S = NotificationAuthorizationStatus;
    m_notNow->setVisible(status != S::authorized);
    m_notNow->setObjectName(status == S::denied ? QStringLiteral("onboardingNotificationsSkip")
                                                : QStringLiteral("onboardingNotificationsNotNow"));
    m_openSettings->setVisible(status == S::denied);
    m_continue->setVisible(status != S::denied);
    m_continue->setObjectName(status == S::authorized ? QStringLiteral("onboardingNotificationsContinue")
                                                      : QStringLiteral("onboardingNotificationsAllow"));
    // Not yet asked, the button asks: its name says so.
    m_continue->setAccessibleName(status == S::notDetermined ? allowText() : tr("Continue"));
    // Return presses Continue only; in the refused state it presses nothing.
    m_continue->setDefault(status != S::denied);
}

void OnboardingNotificationsContent::showSkipWarning()
{
    // A second click while the warning exists does nothing. The pointer clears itself when the box
    // is deleted, which lets a later click open a new one.
    if (!isCurrent() || m_warning)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Continue without sync notifications?"),
        tr("Sync will still run in the background, but Tessaly can't immediately alert you when syncing "
           "finishes or needs attention."),
        QMessageBox::NoButton, this);
    box->setTextFormat(Qt::PlainText);
    // Without this a closed box would live on as a child of the page, m_warning would stay set,
    // and the guard above would block further warnings.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAccessibleName(box->text());
    QPushButton *allow = box->addButton(allowText(), QMessageBox::AcceptRole);
    QPushButton *skipButton = box->addButton(skipText(), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(allow);
    // QMessageBox ignores close() when it has no escape button, so closeSkipWarning() depends on
    // one being there. Cancel is the harmless choice: the handler below matches neither button and
    // the page stays as it is.
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, allow, skipButton](QAbstractButton *chosen) {
        if (chosen == allow)
            askForPermission();
        else if (chosen == skipButton)
            skip();
    });
    // Stored before the box opens, so the guard and closeSkipWarning() know about it from the
    // moment it is on screen.
    m_warning = box;
    qCInfo(lcOnboarding) << "notifications page: the skip warning is shown";
    // Returns at once, unlike exec(); the user's choice arrives later through buttonClicked.
    box->open();
}

void OnboardingNotificationsContent::closeSkipWarning()
{
    if (m_warning)
        m_warning->close();
}

// Shared by Continue and the warning's first button, so both are counted as "continue".
void OnboardingNotificationsContent::askForPermission()
{
    // The click counts even when the page is no longer current.
    trackAction("continue");
    if (!isCurrent())
        return;
    // The task object is dropped on purpose. A QCoro task starts running when it is called and
    // carries on after its handle is gone.
    [[maybe_unused]] QCoro::Task<> asking = request();
}

QCoro::Task<> OnboardingNotificationsContent::request()
{
    // Not tied to the page: the engine takes the answer, and moves on when it is a yes, even when
    // the page went meanwhile.
    OnboardingEngine *engine = &m_engine;
    QPointer<OnboardingEngine> alive(engine);
    co_await engine->requestNotifications();
    // The engine can go during the wait as well, so the guard is tested before it is used. Any
    // answer but authorized ends here, and the user stays on the step.
    if (alive && engine->notification() == NotificationAuthorizationStatus::authorized)
        engine->advance();
}

void OnboardingNotificationsContent::skip()
{
    // Stops a late choice in the warning from advancing past a step the user has not dealt with.
    if (!isCurrent())
        return;
    trackAction("skip");
    m_engine.advance();
}

QCoro::Task<> OnboardingNotificationsContent::refresh()
{
    // Without a provider there is nothing to read, and the engine keeps the status it has.
    NotificationAuthorizationProviding *provider = m_engine.notificationsProvider();
    if (!provider)
        co_return;
    // Guard and pointer are both taken before the wait, for the same reason as in request().
    QPointer<OnboardingEngine> alive(&m_engine);
    OnboardingEngine *engine = &m_engine;
    const NotificationAuthorizationStatus status = co_await provider->status();
    if (alive)
        engine->setNotification(status);
}

void OnboardingNotificationsContent::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The event does not wait for the reading; until it arrives the buttons show the status the
    // engine already held.
    [[maybe_unused]] QCoro::Task<> reading = refresh();
}

} // namespace tessaly
