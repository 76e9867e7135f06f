#include "tessaly/Onboarding/OnboardingCloudContent.h"

#include "Core/Logging.h"
#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/UIKit/OnboardingStepLayout.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcOnboarding)

OnboardingCloudContent::Look OnboardingCloudContent::lookOf(CloudAvailability availability)
{
    switch (availability) {
    case CloudAvailability::checking:
        return { tr("Checking sync status\u2026"), tr("Checking\u2026"), false };
    case CloudAvailability::available:
        return { tr("Sync is ready. Your screenshots will sync privately across all your computers."),
            tr("Continue"), true };
    case CloudAvailability::unavailable:
        return { tr("Sync not available. You can still use Tessaly locally \u2014 check the sync settings in "
                    "Tessaly.conf to enable sync."),
            tr("Continue without Sync"), true };
    case CloudAvailability::notConfigured:
        return { tr("Sync isn't configured for this installation \u2014 you can continue without sync for now."),
            tr("Continue without Sync"), true };
    }
    return {};
}

OnboardingCloudContent::OnboardingCloudContent(OnboardingEngine &engine, QWidget *parent)
    : QWidget(parent)
    , m_engine(engine)
{
    setObjectName(QStringLiteral("onboardingCloud"));
    auto *content = new QWidget;
    QVBoxLayout *column = OnboardingStepLayout::column(content);
    column->addLayout(OnboardingStepLayout::titleBlock(tr("Cloud Sync"),
        tr("Recognized text and generated names sync only through the sync service you set up, to your "
           "computers alone."),
        content));
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    m_spinner = new QProgressBar(content);
    m_spinner->setObjectName(QStringLiteral("onboardingCloudSpinner"));
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(48, 6);
    m_spinner->setAccessibleName(tr("Checking"));
    m_status = new QLabel(content);
    m_status->setObjectName(QStringLiteral("onboardingCloudStatus"));
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(AppFont::subheadline());
    m_status->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    statusRow->addWidget(m_spinner, 0, Qt::AlignVCenter);
    statusRow->addWidget(m_status, 1);
    column->addLayout(statusRow);

    // No Return: moving on without sync is a choice the user makes with the pointer or Space.
    m_continue = OnboardingStepLayout::primaryButton(tr("Continue"), QStringLiteral("onboardingCloudContinue"), this);
    m_continue->setAutoDefault(false);
    QWidget *actions = OnboardingStepLayout::buttonRow({ m_continue }, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new OnboardingStepLayout(QStringLiteral("onb-slide-shared"), content, actions, true, this));

    connect(&engine, &OnboardingEngine::cloudChanged, this, &OnboardingCloudContent::follow);
    connect(m_continue, &QPushButton::clicked, this, [this] { m_engine.advance(); });
    follow(engine.cloud());
}

void OnboardingCloudContent::follow(CloudAvailability availability)
{
    const Look look = lookOf(availability);
    m_status->setText(look.status);
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText,
        availability == CloudAvailability::available ? AppColor::green() : AppColor::secondary());
    m_status->setPalette(palette);
    m_spinner->setVisible(availability == CloudAvailability::checking);
    m_continue->setText(look.button);
    m_continue->setAccessibleName(look.button);
    m_continue->setEnabled(look.enabled);
}

void OnboardingCloudContent::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The engine keeps the answer; a page gone before it arrives leaves it there.
    [[maybe_unused]] QCoro::Task<> checking = m_engine.refreshCloud();
    qCInfo(lcOnboarding) << "cloud page: checking the account";
}

} // namespace tessaly
