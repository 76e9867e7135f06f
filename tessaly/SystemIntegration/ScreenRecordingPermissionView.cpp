#include "tessaly/SystemIntegration/ScreenRecordingPermissionView.h"

#include "Core/Logging.h"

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
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

ScreenRecordingPermissionView::ScreenRecordingPermissionView(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
    , m_model(std::make_unique<ScreenRecordingPermissionModel>(m_deps.model))
    , m_delayGrantedReveal(m_model->granted())
{
    build();
    connect(m_model.get(), &ScreenRecordingPermissionModel::grantedChanged, this, [this](bool granted) {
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

void ScreenRecordingPermissionView::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    auto *title = new QLabel(tr("Screen Recording Access"), this);
    title->setFont(AppFont::titleBlack());
    title->setAlignment(Qt::AlignCenter);
    OnboardingTitleModifier::apply(title);
    auto *subtitle
        = wrappedLabel(tr("Tessaly reads your screen only to take the screenshots you ask for."), this);
    subtitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addWidget(subtitle);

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
    m_statusBody = wrappedLabel(QString(), status);
    texts->addWidget(m_statusTitle);
    texts->addWidget(m_statusBody);
    statusRow->addWidget(m_statusIcon, 0, Qt::AlignTop);
    statusRow->addLayout(texts, 1);
    layout->addWidget(new OnboardingGlassCard(status, this));
    layout->addWidget(new OnboardingAccentCallout(tr("Captures stay on this computer unless you turn on "
                                                     "sync. Tessaly names them here, not on a server."),
        std::nullopt, AppColor::accent(), this));
    layout->addStretch(1);

    m_settingsCaption = wrappedLabel(tr("Allow screen capture for Tessaly in your desktop's settings, then "
                                        "Quit & Reopen for it to take effect."),
        this);
    m_settingsCaption->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_settingsCaption);
    auto *footer = new QHBoxLayout;
    footer->setSpacing(12);
    m_quitAndReopen = new QPushButton(tr("Quit && Reopen"), this);
    m_quitAndReopen->setAccessibleName(tr("Quit and reopen Tessaly"));
    CallToAction::secondary(*m_quitAndReopen);
    m_openSettings = new QPushButton(tr("Open Screen Recording Settings"), this);
    CallToAction::primary(*m_openSettings);
    m_continue = new QPushButton(tr("Continue"), this);
    m_continue->setObjectName(QStringLiteral("screenRecordingContinueButton"));
    m_continue->setDefault(true);
    CallToAction::primary(*m_continue);
    footer->addStretch(1);
    footer->addWidget(m_quitAndReopen);
    footer->addWidget(m_openSettings);
    footer->addWidget(m_continue);
    footer->addStretch(1);
    layout->addLayout(footer);

    connect(m_continue, &QPushButton::clicked, this, &ScreenRecordingPermissionView::continueClicked);
    connect(m_quitAndReopen, &QPushButton::clicked, this, &ScreenRecordingPermissionView::quitAndReopen);
    connect(m_openSettings, &QPushButton::clicked, this, [this] {
        trackAction("secondary");
        m_deps.model.permission->openScreenRecordingSettings();
    });
}

void ScreenRecordingPermissionView::refreshLook()
{
    const bool granted = showsGrantedState();
    const bool asked = m_model->hasRequested();
    if (granted && m_statusTitle->text() != tr("Access Granted"))
        qCInfo(lcPermission) << "screen recording page: Access Granted";
    m_statusIcon->setPixmap(
        appIconContent(granted ? AppIcon::checkmark : AppIcon::screenRecord, 20, devicePixelRatioF()));
    m_statusTitle->setText(granted ? tr("Access Granted") : tr("Private Screen Capture"));
    m_statusBody->setText(granted ? tr("Tessaly is ready to capture fullscreen and regional screenshots.")
                                  : tr("Tessaly only takes a single still screenshot when you ask for one — "
                                       "it never records video or "
                                       "audio."));
    const bool guidance = !granted && asked;
    m_continue->setVisible(!guidance);
    m_continue->setEnabled(granted || !m_model->isRequesting());
    m_settingsCaption->setVisible(guidance);
    m_quitAndReopen->setVisible(guidance);
    m_openSettings->setVisible(guidance && m_deps.model.permission->canOpenSettings());
}

void ScreenRecordingPermissionView::trackAction(const char *action)
{
    if (!m_deps.isOnboarding || !m_deps.model.track)
        return;
    m_deps.model.track(QStringLiteral("onboarding_action_clicked"),
        { { QStringLiteral("step"), QStringLiteral("permissions") },
            { QStringLiteral("action"), QLatin1String(action) } });
}

void ScreenRecordingPermissionView::continueClicked()
{
    trackAction("continue");
    if (showsGrantedState()) {
        if (m_deps.onDismiss)
            m_deps.onDismiss();
        return;
    }
    m_model->request();
}

void ScreenRecordingPermissionView::quitAndReopen()
{
    trackAction("secondary");
    ScreenRecordingPermission *permission = m_deps.model.permission;
    if (m_deps.onDismiss)
        m_deps.onDismiss();
    permission->relaunch();
}

void ScreenRecordingPermissionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->refresh();
    m_model->startObservingActivation();
    if (m_model->granted() && m_delayGrantedReveal) {
        m_revealTimer.cancel();
        m_revealTimer = m_deps.model.clock->scheduleAfter(grantedRevealDelay, this, [this] {
            m_delayGrantedReveal = false;
            refreshLook();
        });
    }
}

void ScreenRecordingPermissionView::hideEvent(QHideEvent *event)
{
    m_revealTimer.cancel();
    m_model->stop();
    QWidget::hideEvent(event);
}

} // namespace tessaly
