/*
 * Builds the page about the desktop's screenshot keys and, from the same title and key card, a
 * plain version for use outside onboarding. The constructor puts the content and the action
 * buttons into a step layout, then wires both buttons to one shared completion routine. That
 * routine reports the keys as freed and advances the engine; Continue runs it at once, while the
 * settings button hands it to the video service to run later. The card and the plain layout are
 * static and keep no state, so the caller's conflict answer alone decides what they show.
 */
#include "tessaly/Onboarding/OnboardingSystemShortcutsContent.h"

#include "tessaly/Onboarding/LoopingVideoPlayer.h"
#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/UIKit/OnboardingStepLayout.h"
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
// The card and the status line both go through these digits in this order, so a change here alters
// both.
constexpr int systemDigits[] = { 3, 4, 5 };
}

OnboardingSystemShortcutsContent::OnboardingSystemShortcutsContent(
    OnboardingEngine &engine, const OnboardingPageServices &services, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingSystemShortcuts"));
    auto *content = new QWidget;
    QVBoxLayout *column = OnboardingStepLayout::column(content);
    column->addLayout(titleBlock(content));
    // No desktop on X11 takes Ctrl+Shift with a digit for itself: the keys are off for certain.
    column->addWidget(keyCard(false, content));

    // Made before the services are looked at, because this button is present in both forms of the
    // action area.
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
    // Copied out of services, because the callback below can run after the constructor has
    // returned and the caller's services object may be gone by then.
    const std::function<void()> markFreed = services.markCaptureShortcutsFreed;
    // Also run by the video window's "Done", which may come after this page went: the engine is
    // held weakly.
    const auto alreadyTurnedOff = [engine = QPointer<OnboardingEngine>(&engine), markFreed] {
        // The keys are reported as freed before the engine advances, so whatever the next step
        // reads already sees that. An empty callback is skipped and the page still moves on.
        if (markFreed)
            markFreed();
        if (engine)
            engine->advance();
    };
    connect(m_continue, &QPushButton::clicked, this, alreadyTurnedOff);
    if (m_openSettings) {
        // Copies again, captured by value in the click handler, so the press depends neither on
        // services nor on this page's members.
        const std::function<void()> openSettings = services.openKeyboardShortcutsSettings;
        const std::function<void(std::function<void()>)> showVideo = services.showShortcutsVideo;
        connect(m_openSettings, &QPushButton::clicked, this, [openSettings, showVideo, alreadyTurnedOff] {
            // Either service may be empty. With settings but no video, the press opens the
            // settings and leaves the flow on this page, so Continue remains the way forward.
            if (openSettings)
                openSettings();
            // The flow moves on only from the video window's "Done" (which closed it first).
            if (showVideo)
                showVideo(alreadyTurnedOff);
        });
    }
}

QVBoxLayout *OnboardingSystemShortcutsContent::titleBlock(QWidget *parent)
{
    return OnboardingStepLayout::titleBlock(tr("Free Up System Shortcuts"),
        tr("Disable your desktop's built-in screenshot shortcuts so Tessaly can capture seamlessly."), parent);
}

QWidget *OnboardingSystemShortcutsContent::keyCard(std::optional<bool> conflictActive, QWidget *parent)
{
    // An unknown state is drawn in the neutral colour, like no conflict; the optional itself is
    // tested again below to tell the two apart.
    const bool conflict = conflictActive.value_or(false);
    auto *cardContent = new QWidget;
    auto *cardColumn = new QVBoxLayout(cardContent);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // This stretch and the one after the loop share the spare width, which keeps the keys in the
    // middle of the card.
    row->addStretch();
    QColor separatorColour = conflict ? AppColor::red() : AppColor::secondary();
    if (conflict)
        separatorColour.setAlphaF(0.5);
    for (const int digit : systemDigits) {
        // Each digit but the first gets a slash before it, so three digits produce two separators
        // and none at the ends.
        if (digit != systemDigits[0]) {
            auto *separator = new QLabel(QStringLiteral("/"), cardContent);
            QPalette palette = separator->palette();
            palette.setColor(QPalette::WindowText, separatorColour);
            separator->setPalette(palette);
            row->addWidget(separator);
        }
        row->addWidget(new ShortcutKeyCaps(digit, ShortcutKeyCaps::Mode::compact, conflict, cardContent));
    }
    row->addStretch();
    cardColumn->addLayout(row);
    // The three states give different lines: true shows the red status and the settings path,
    // false shows the green status alone, and no value shows the path alone.
    if (conflictActive) {
        auto *status = new QLabel(
            conflict ? tr("Conflicts with your desktop's screenshot keys") : statusText(), cardContent);
        status->setObjectName(QStringLiteral("systemShortcutsStatus"));
        status->setWordWrap(true);
        status->setAlignment(Qt::AlignHCenter);
        status->setFont(AppFont::captionMedium());
        QPalette palette = status->palette();
        palette.setColor(QPalette::WindowText, conflict ? AppColor::red() : AppColor::green());
        status->setPalette(palette);
        cardColumn->addWidget(status);
    }
    // The path tells the user where to turn the keys off, so it is left out once they are known to
    // be off.
    if (!conflictActive || conflict) {
        auto *path = new QLabel(tr("Settings \u203A Keyboard \u203A Keyboard Shortcuts \u203A Screenshots"), cardContent);
        path->setObjectName(QStringLiteral("systemShortcutsPath"));
        path->setWordWrap(true);
        path->setAlignment(Qt::AlignHCenter);
        path->setFont(AppFont::caption());
        path->setForegroundRole(QPalette::PlaceholderText);
        cardColumn->addWidget(path);
    }
    return new OnboardingGlassCard(cardContent, parent);
}

QWidget *OnboardingSystemShortcutsContent::plainLayout(std::optional<bool> conflictActive, QWidget *parent)
{
    auto *plain = new QWidget(parent);
    plain->setObjectName(QStringLiteral("shortcutsTutorialContent"));
    auto *column = new QVBoxLayout(plain);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addLayout(titleBlock(plain));
    auto *video = new LoopingVideoPlayer(QStringLiteral("keyboard_shortcuts"), QStringLiteral("gif"), plain);
    video->setObjectName(QStringLiteral("shortcutsTutorialVideo"));
    // As tall as the window leaves room for, at the animation's own proportions.
    constexpr int videoHeight = 200;
    // The height is fixed and the width follows from the player's ratio: a 3:2 animation would be
    // 300 by 200.
    video->setFixedSize(videoHeight * LoopingVideoPlayer::aspect.width() / LoopingVideoPlayer::aspect.height(), videoHeight);
    column->addWidget(video, 0, Qt::AlignHCenter);
    column->addWidget(keyCard(conflictActive, plain));
    // Takes up the spare height, so the title, video and card stay together at the top of a taller
    // window.
    column->addStretch(1);
    return plain;
}

QString OnboardingSystemShortcutsContent::statusText()
{
    // The key names are asked for at each call and joined in the order of systemDigits, with the
    // same slash the card draws between its keys.
    QStringList names;
    for (const int digit : systemDigits)
        names << HotKeyConfig::captureShortcutText(digit);
    return tr("Your desktop's %1 are off — Tessaly receives them.").arg(names.join(QStringLiteral(" / ")));
}

} // namespace tessaly
