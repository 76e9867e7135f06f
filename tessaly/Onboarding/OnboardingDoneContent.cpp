#include "tessaly/Onboarding/OnboardingDoneContent.h"

#include "Core/Logging.h"
#include "tessaly/Onboarding/OnboardingStepText.h"
#include "tessaly/UIKit/AppIcon.h"
#include "tessaly/UIKit/CallToAction.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/OnboardingGlassCard.h"
#include "tessaly/UIKit/OnboardingIconTile.h"

#include "tessaly/UIKit/ToastHUD.h"
#include "tessaly/UIKit/ToastKind.h"

#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCrossPromotion)

namespace {

QLabel *wrappedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The icon, then the lead over its explanation.
QWidget *syncRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new OnboardingIconTile(AppIcon::icloud, AppColor::accent(), row), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *lead = wrappedLabel(OnboardingDoneContent::tr("Sync with your other computers"), row);
    QFont leadFont = lead->font();
    leadFont.setWeight(QFont::Medium);
    lead->setFont(leadFont);
    QLabel *detail
        = wrappedLabel(OnboardingDoneContent::tr("Run Tessaly with the same sync account on your other "
                                                 "computers: screenshots, search and tags follow."),
            row);
    detail->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(lead);
    texts->addWidget(detail);
    layout->addLayout(texts, 1);
    row->setAccessibleName(lead->text());
    return row;
}

} // namespace

OnboardingDoneContent::OnboardingDoneContent(OnboardingDoneSetup setup, QWidget *parent)
    : QWidget(parent)
    , m_setup(std::move(setup))
{
    setObjectName(QStringLiteral("onboardingDoneContent"));
    const OnboardingStepText text = OnboardingStepText::of(OnboardingStepKind::done, m_setup.digits);

    m_title = wrappedLabel(text.title, this);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setAccessibleName(text.title);
    m_body = wrappedLabel(text.body, this);
    m_body->setAccessibleName(tr("Step description"));

    if (m_setup.syncConfigured) {
        m_syncCard = new OnboardingGlassCard(syncRow(this), this);
        m_syncCard->setObjectName(QStringLiteral("onboardingDoneSync"));
    }

    m_openAtLogin = new QCheckBox(tr("Launch Tessaly automatically at login"), this);
    m_openAtLogin->setObjectName(QStringLiteral("onboardingOpenAtLoginToggle"));
    m_openAtLogin->setAccessibleName(tr("Launch Tessaly automatically at login"));
    m_openAtLogin->setChecked(m_setup.openAtLogin);
    connect(m_openAtLogin, &QCheckBox::toggled, this, [this] { m_boxChanged = true; });

    m_later = new QPushButton(tr("Later"), this);
    m_later->setObjectName(QStringLiteral("onboardingDoneLater"));
    m_later->setAccessibleName(tr("Later"));
    m_later->setToolTip(tr("Later (Esc)"));
    // Return on a focused Later is Later; anywhere else it is Start.
    m_later->setAutoDefault(true);
    CallToAction::secondary(*m_later);
    m_start = new QPushButton(tr("Open Tessaly"), this);
    m_start->setObjectName(QStringLiteral("onboardingDoneStart"));
    m_start->setAccessibleName(tr("Open Tessaly"));
    m_start->setToolTip(tr("Open Tessaly (Return)"));
    m_start->setDefault(true);
    CallToAction::primary(*m_start);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(m_later, 1);
    buttons->addWidget(m_start, 1);
    if (!m_setup.productLink.isEmpty()) {
        m_sendLink = new QPushButton(tr("Send Link"), this);
        m_sendLink->setObjectName(QStringLiteral("onboardingDoneSendLink"));
        m_sendLink->setAccessibleName(tr("Send Link"));
        m_sendLink->setToolTip(tr("Copies the address of Tessaly's home page"));
        buttons->addWidget(m_sendLink, 1);
        connect(m_sendLink, &QPushButton::clicked, this, &OnboardingDoneContent::sendLink);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(m_title);
    layout->addWidget(m_body);
    if (m_syncCard)
        layout->addWidget(m_syncCard);
    layout->addWidget(m_openAtLogin);
    layout->addStretch();
    layout->addLayout(buttons);

    setTabOrder(m_openAtLogin, m_later);
    setTabOrder(m_later, m_start);
    if (m_sendLink)
        setTabOrder(m_start, m_sendLink);
    arrangeButtons();

    connect(m_later, &QPushButton::clicked, this, &OnboardingDoneContent::later);
    connect(m_start, &QPushButton::clicked, this, &OnboardingDoneContent::start);
}

void OnboardingDoneContent::arrangeButtons()
{
    // Before the link is sent it is the primary action; afterwards Start is.
    const bool linkLeads = m_sendLink && !m_hasShared;
    m_start->setVisible(!linkLeads);
    m_later->setVisible(!m_sendLink || linkLeads);
    m_start->setDefault(!linkLeads);
    if (m_sendLink) {
        m_sendLink->setDefault(linkLeads);
        CallToAction::adaptive(*m_sendLink, linkLeads);
    }
    setFocusProxy(linkLeads ? m_sendLink : m_start);
}

void OnboardingDoneContent::sendLink()
{
    if (m_setup.productLink.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(m_setup.productLink);
    ToastHUD::shared().show(ToastKind::copied());
    qCInfo(lcCrossPromotion) << "onboarding done: link copied";
    if (std::exchange(m_hasShared, true))
        return;
    arrangeButtons();
    m_start->setFocus();
}

void OnboardingDoneContent::start()
{
    leave("start");
}

void OnboardingDoneContent::later()
{
    leave("later");
}

void OnboardingDoneContent::leave(const char *how)
{
    // A second press while the window is going away changes nothing.
    if (m_left)
        return;
    m_left = true;
    const bool openAtLogin = m_openAtLogin->isChecked();
    // "Later" is "not now": it applies the box only when the user changed it here. The box
    // starts from the remote flag, not from the login item the user may have chosen in the
    // Settings, and a Later that applied it untouched would undo that choice.
    const bool applies = qstrcmp(how, "later") != 0 || m_boxChanged;
    qCInfo(lcCrossPromotion).noquote() << QStringLiteral("onboarding done: left by %1, open at login %2")
                                              .arg(QLatin1String(how),
                                                  applies ? (openAtLogin ? "on" : "off") : "kept");
    if (applies && m_setup.applyOpenAtLogin)
        m_setup.applyOpenAtLogin(openAtLogin);
    Q_EMIT finished();
}

void OnboardingDoneContent::changeEvent(QEvent *event)
{
    // A switch between light and dark restyles Later for the new window colour.
    if (event->type() == QEvent::PaletteChange && m_later) {
        CallToAction::secondary(*m_later);
        if (m_sendLink)
            CallToAction::adaptive(*m_sendLink, !m_hasShared);
    }
    QWidget::changeEvent(event);
}

} // namespace tessaly
