#include "tessaly/Onboarding/OnboardingSystemShortcutsContent.h"

#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/Onboarding/OnboardingStepLayout.h"
#include "tessaly/SystemIntegration/ShortcutKeyCaps.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/OnboardingActionWidthModifier.h"
#include "tessaly/UIKit/OnboardingGlassCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

namespace {
constexpr int systemDigits[] = { 3, 4, 5 };
}

OnboardingSystemShortcutsContent::OnboardingSystemShortcutsContent(
    OnboardingEngine &engine, const OnboardingPageServices &services, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingSystemShortcuts"));
    auto *content = new QWidget;
    QVBoxLayout *column = OnboardingStepLayout::column(content);
    column->addWidget(OnboardingStepLayout::title(tr("Free Up System Shortcuts"), content));
    column->addWidget(OnboardingStepLayout::subtitle(
        tr("Disable your desktop's built-in screenshot shortcuts so Tessaly can capture seamlessly."),
        content));
    auto *cardContent = new QWidget;
    auto *cardColumn = new QVBoxLayout(cardContent);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch();
    for (const int digit : systemDigits) {
        if (digit != systemDigits[0])
            row->addWidget(new QLabel(QStringLiteral("/"), cardContent));
        row->addWidget(new ShortcutKeyCaps(digit, ShortcutKeyCaps::Mode::compact, false, cardContent));
    }
    row->addStretch();
    cardColumn->addLayout(row);
    auto *status = new QLabel(statusText(), cardContent);
    status->setWordWrap(true);
    status->setAlignment(Qt::AlignHCenter);
    QPalette palette = status->palette();
    palette.setColor(QPalette::WindowText, AppColor::green());
    status->setPalette(palette);
    cardColumn->addWidget(status);
    column->addWidget(new OnboardingGlassCard(cardContent, content));

    m_continue = OnboardingStepLayout::primaryButton(
        tr("Continue"), QStringLiteral("onboardingSystemShortcutsContinue"), this);
    m_continue->setDefault(true);
    QWidget *actions = OnboardingActionWidthModifier::wrap(m_continue);
    // The desktop does not take our keys, so Continue leads; the settings stay one press away for
    // a user who bound Ctrl+Shift with a digit there by hand.
    if (services.openKeyboardShortcutsSettings || services.showShortcutsVideo) {
        m_openSettings = OnboardingStepLayout::secondaryButton(
            tr("Open System Settings"), QStringLiteral("onboardingSystemShortcutsOpenSettings"), this);
        actions = OnboardingStepLayout::buttonRow({ m_openSettings, m_continue }, this);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new OnboardingStepLayout(QStringLiteral("onb-slide-disable-shortcuts"), content, actions, true, this));
    const std::function<void()> markFreed = services.markCaptureShortcutsFreed;
    // Also run by the video window's "Done", which may come after this page went: the engine is
    // held weakly.
    const auto alreadyTurnedOff = [engine = QPointer<OnboardingEngine>(&engine), markFreed] {
        if (markFreed)
            markFreed();
        if (engine)
            engine->advance();
    };
    connect(m_continue, &QPushButton::clicked, this, alreadyTurnedOff);
    if (m_openSettings) {
        const std::function<void()> openSettings = services.openKeyboardShortcutsSettings;
        const std::function<void(std::function<void()>)> showVideo = services.showShortcutsVideo;
        connect(m_openSettings, &QPushButton::clicked, this, [openSettings, showVideo, alreadyTurnedOff] {
            if (openSettings)
                openSettings();
            // The flow moves on only from the video window's "Done" (which closed it first).
            if (showVideo)
                showVideo(alreadyTurnedOff);
        });
    }
}

QString OnboardingSystemShortcutsContent::statusText()
{
    QStringList names;
    for (const int digit : systemDigits)
        names << HotKeyConfig::captureShortcutText(digit);
    return tr("Your desktop's %1 are off — Tessaly receives them.").arg(names.join(QStringLiteral(" / ")));
}

} // namespace tessaly
