/*
 * Builds the permission page once and then redraws it from the model's flags through a single
 * method, refreshLook(). Clicks go to the model or to the permission object, the model's change
 * signals come back to refreshLook(), and the owner hears of a grant or a dismissal through
 * callbacks. Showing the page starts the model's observation and hiding it stops it, so polling
 * follows visibility. A delay flag, set when access was there at construction, holds back the
 * granted look until a timer clears it.
 */
#include "tessaly/SystemIntegration/ScreenRecordingPermissionView.h"

#include "Core/Logging.h"

#include "tessaly/UIKit/OnboardingStepLayout.h"
#include "tessaly/SystemIntegration/ScreenRecordingPermission.h"
#include "tessaly/UIKit/AppIcon.h"
#include "tessaly/UIKit/CallToAction.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/OnboardingAccentCallout.h"
#include "tessaly/UIKit/OnboardingGlassCard.h"
#include "tessaly/UIKit/OnboardingTitleModifier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcPermission)

namespace {
QLabel *wrappedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Translated sentences vary in length, so the label wraps; plain text keeps any markup
    // characters in them literal.
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

// m_delayGrantedReveal reads the model in the initializer list, which works because m_model is
// declared before it in the class. If access is missing now, the flag stays false and a later
// grant shows at once; only access that was there from the start is revealed late.
ScreenRecordingPermissionView::ScreenRecordingPermissionView(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
    , m_model(std::make_unique<ScreenRecordingPermissionModel>(m_deps.model))
    , m_delayGrantedReveal(m_model->granted())
{
    // The widgets must exist before the first refreshLook(), which writes to them without testing
    // the pointers.
    build();
    connect(m_model.get(), &ScreenRecordingPermissionModel::grantedChanged, this, [this](bool granted) {
        // onGranted runs on a change to true only. Access that the model already had when
        // constructed causes no change and so no call.
        if (granted && m_deps.onGranted)
            m_deps.onGranted();
        refreshLook();
    });
    connect(m_model.get(), &ScreenRecordingPermissionModel::hasRequestedChanged, this,
        &ScreenRecordingPermissionView::refreshLook);
    connect(m_model.get(), &ScreenRecordingPermissionModel::isRequestingChanged, this,
        &ScreenRecordingPermissionView::refreshLook);
    refreshLook();
}

ScreenRecordingPermissionView::~ScreenRecordingPermissionView()
{
    m_revealTimer.cancel();
}

bool ScreenRecordingPermissionView::needsGrant() const
{
    // Without a permission object the page behaves as if a grant were needed, so the "nothing to
    // allow" line appears only when the object says so.
    return !m_deps.model.permission || m_deps.model.permission->needsGrant();
}

QString ScreenRecordingPermissionView::noPermissionLine() const
{
    if (m_deps.model.permission && m_deps.model.permission->asksAtEachCapture())
        return tr("Your desktop asks in its own dialog at each capture, so there is nothing to allow here.");
    return tr("X11 needs no permission to read the screen, so there is nothing to allow here.");
}

void ScreenRecordingPermissionView::build()
{
    // The shared page layout: artwork, then the texts, then the buttons.
    auto *content = new QWidget;
    auto *layout = OnboardingStepLayout::column(content);
    layout->addLayout(OnboardingStepLayout::titleBlock(tr("Screen Recording Access"),
        tr("Tessaly reads your screen only to take the screenshots you ask for."), content));

    auto *status = new QWidget;
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(12);
    m_statusIcon = new QLabel(status);
    m_statusIcon->setFixedSize(36, 36);
    m_statusIcon->setAlignment(Qt::AlignCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_statusTitle = new QLabel(status);
    m_statusTitle->setFont(AppFont::footnoteMedium());
    // The body starts empty and refreshLook() fills it. Because it starts empty, the first pass
    // without a needed permission differs from the expected line and gets logged.
    m_statusBody = wrappedLabel(QString(), status);
    m_statusBody->setObjectName(QStringLiteral("screenRecordingStatusBody"));
    m_statusBody->setFont(AppFont::caption());
    texts->addWidget(m_statusTitle);
    texts->addWidget(m_statusBody);
    statusRow->addWidget(m_statusIcon, 0, Qt::AlignTop);
    statusRow->addLayout(texts, 1);
    layout->addWidget(new OnboardingGlassCard(status, content));
    layout->addWidget(new OnboardingAccentCallout(
        tr("Captures stay on this computer unless you set up sync, and Tessaly has no server of its own."),
        std::nullopt, AppColor::accent(), content));

    auto *actions = new QWidget;
    auto *actionsColumn = new QVBoxLayout(actions);
    actionsColumn->setContentsMargins(0, 0, 0, 0);
    actionsColumn->setSpacing(12);
    m_settingsCaption = wrappedLabel(tr("Allow screen capture for Tessaly in your desktop's settings, then "
                                        "Quit & Reopen for it to take effect."),
        actions);
    m_settingsCaption->setAlignment(Qt::AlignCenter);
    m_settingsCaption->setFont(AppFont::caption());
    actionsColumn->addWidget(m_settingsCaption);
    auto *footer = new QHBoxLayout;
    footer->setSpacing(12);
    // A button treats a single ampersand as a mnemonic mark, so it is doubled to draw one. The
    // caption above is a plain-text label and writes it once.
    m_quitAndReopen = OnboardingStepLayout::secondaryButton(
        tr("Quit && Reopen"), QStringLiteral("screenRecordingQuitAndReopen"), actions);
    m_quitAndReopen->setAccessibleName(tr("Quit and reopen Tessaly"));
    m_openSettings = OnboardingStepLayout::primaryButton(
        tr("Open Screen Recording Settings"), QStringLiteral("screenRecordingOpenSettings"), actions);
    m_continue = OnboardingStepLayout::primaryButton(
        tr("Continue"), QStringLiteral("screenRecordingContinueButton"), actions);
    // All three buttons are created here and share one row; refreshLook() decides which of them
    // are visible.
    m_continue->setDefault(true);
    footer->addWidget(m_quitAndReopen, 1);
    footer->addWidget(m_openSettings, 1);
    footer->addWidget(m_continue, 1);
    actionsColumn->addLayout(footer);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(new OnboardingStepLayout(QStringLiteral("onb-slide-screen-recording"), content, actions, true, this));

    connect(m_continue, &QPushButton::clicked, this, &ScreenRecordingPermissionView::continueClicked);
    connect(m_quitAndReopen, &QPushButton::clicked, this, &ScreenRecordingPermissionView::quitAndReopen);
    // Both settings and relaunch clicks report as "secondary", so telemetry does not tell them
    // apart.
    connect(m_openSettings, &QPushButton::clicked, this, [this] {
        trackAction("secondary");
        m_deps.model.permission->openScreenRecordingSettings();
    });
}

void ScreenRecordingPermissionView::refreshLook()
{
    if (!needsGrant()) {
        // Nothing to ask and nothing to wait for: one line says so, and Continue moves on.
        if (m_statusBody->text() != noPermissionLine())
            qCInfo(lcPermission) << "screen recording page: no permission needed";
        m_statusIcon->setPixmap(appIconContent(AppIcon::checkmark, 20, devicePixelRatioF()));
        m_statusTitle->setVisible(false);
        m_statusBody->setText(noPermissionLine());
        m_continue->setVisible(true);
        m_continue->setEnabled(true);
        m_settingsCaption->setVisible(false);
        m_quitAndReopen->setVisible(false);
        m_openSettings->setVisible(false);
        return;
    }
    // This is the displayed state, not the raw grant: during the reveal delay it is false although
    // the model already has access.
    const bool granted = showsGrantedState();
    const bool asked = m_model->hasRequested();
    // The title still holds the text of the previous pass, so the log line is written when the
    // look turns to granted and not on each repeated refresh.
    if (granted && m_statusTitle->text() != tr("Access Granted"))
        qCInfo(lcPermission) << "screen recording page: Access Granted";
    m_statusIcon->setPixmap(
        appIconContent(granted ? AppIcon::checkmark : AppIcon::screenRecord, 20, devicePixelRatioF()));
    m_statusTitle->setText(granted ? tr("Access Granted") : tr("Private Screen Capture"));
    m_statusBody->setText(granted ? tr("Tessaly is ready to capture fullscreen and regional screenshots.")
                                  : tr("Tessaly only takes a single still screenshot when you ask for one — "
                                       "it never records video or "
                                       "audio."));
    // Guidance replaces Continue once the user was asked and no grant is shown. Not granted and
    // not asked leaves Continue alone; not granted but asked gives the caption, Quit & Reopen and,
    // where settings can be opened, the settings button.
    const bool guidance = !granted && asked;
    m_continue->setVisible(!guidance);
    // During the first request the asked flag is still false, so Continue stays visible but is
    // disabled until the answer arrives.
    m_continue->setEnabled(granted || !m_model->isRequesting());
    m_settingsCaption->setVisible(guidance);
    m_quitAndReopen->setVisible(guidance);
    m_openSettings->setVisible(guidance && m_deps.model.permission->canOpenSettings());
}

void ScreenRecordingPermissionView::trackAction(const char *action)
{
    // The stand-alone window uses the same buttons but reports no clicks; the step name is fixed
    // because this view is one onboarding page.
    if (!m_deps.isOnboarding || !m_deps.model.track)
        return;
    m_deps.model.track(QStringLiteral("onboarding_action_clicked"),
        { { QStringLiteral("step"), QStringLiteral("permissions") },
            { QStringLiteral("action"), QLatin1String(action) } });
}

void ScreenRecordingPermissionView::continueClicked()
{
    trackAction("continue");
    // Continue has two meanings: it leaves the page when access is shown or not needed, and
    // otherwise it starts the request.
    if (showsGrantedState() || !needsGrant()) {
        if (m_deps.onDismiss)
            m_deps.onDismiss();
        return;
    }
    m_model->request();
}

void ScreenRecordingPermissionView::quitAndReopen()
{
    trackAction("secondary");
    // The pointer is copied before onDismiss runs, because that callback may close or delete this
    // view. The relaunch then needs no member of it.
    ScreenRecordingPermission *permission = m_deps.model.permission;
    if (m_deps.onDismiss)
        m_deps.onDismiss();
    permission->relaunch();
}

void ScreenRecordingPermissionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Refreshing comes first so that startObservingActivation() sees the current grant and starts
    // polling only if access is still missing.
    m_model->refresh();
    m_model->startObservingActivation();
    if (m_model->granted() && m_delayGrantedReveal && needsGrant()) {
        // Each show starts the full delay again. Hidden after 2 s, the page cancels the timer with
        // the flag still set, so the next show waits another 3 s; once the flag is cleared, later
        // shows go straight to the granted look.
        m_revealTimer.cancel();
        m_revealTimer = m_deps.model.clock->scheduleAfter(grantedRevealDelay, this, [this] {
            m_delayGrantedReveal = false;
            refreshLook();
        });
    }
}

void ScreenRecordingPermissionView::hideEvent(QHideEvent *event)
{
    // The reveal must not fire on a hidden page. Stopping the model also ends its polling and may
    // report "denied", so hiding counts as the end of this attempt.
    m_revealTimer.cancel();
    m_model->stop();
    QWidget::hideEvent(event);
}

} // namespace tessaly
