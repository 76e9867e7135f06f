#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tessaly {

enum class OnboardingStepKind {
    welcome,
    privacy,
    diagnostics,
    photosPermission,
    notifications,
    importing,
    screenRecording,
    shortcuts,
    recentPanel,
    disableShortcuts,
    importFolder,
    iCloud,
    search,
    done,
};

// The desktop onboarding's step order and how a persisted step is restored. Pure functions.
namespace OnboardingSteps {

// The nine kinds in their fixed order; the position is the persisted "macOnboardingStep".
const QList<OnboardingStepKind> &canonical();
// The canonical list, without disableShortcuts when the flag "show_system_shortcuts" is off.
QList<OnboardingStepKind> effective(bool showSystemShortcuts);
// The kind's position in the canonical list; -1 when it is not there.
int canonicalIndex(OnboardingStepKind kind);

struct Start {
    QList<OnboardingStepKind> steps;
    int index = 0;
    OnboardingStepKind restoredKind = OnboardingStepKind::welcome;
    // The persisted step to write back (a granted screen-recording step is skipped).
    std::optional<int> rewrittenStep;
};
// Where a presentation starts from the persisted step.
Start forMac(int persistedStep, bool showSystemShortcuts, bool screenRecordingGranted);

QString name(OnboardingStepKind kind);

} // namespace OnboardingSteps

} // namespace tessaly
