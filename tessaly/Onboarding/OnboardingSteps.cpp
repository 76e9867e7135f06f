/*
 * Turns a persisted step number and two facts about the machine into the place where onboarding
 * opens. The number indexes one fixed canonical list, while the list actually shown can lack a
 * step, so positions are translated between the two by kind. forMac() does that translation and,
 * when it skips a step, also reports the canonical number to store instead.
 */
#include "tessaly/Onboarding/OnboardingSteps.h"

#include <algorithm>

namespace tessaly::OnboardingSteps {

const QList<OnboardingStepKind> &canonical()
{
    using K = OnboardingStepKind;
    // Persisted numbers are positions in this list, so reordering or inserting a kind would change
    // what an already stored number means.
    static const QList<K> steps { K::welcome, K::screenRecording, K::disableShortcuts, K::shortcuts, K::recentPanel,
        K::importFolder, K::diagnostics, K::search, K::done };
    return steps;
}

QList<OnboardingStepKind> effective(bool showSystemShortcuts)
{
    QList<OnboardingStepKind> steps = canonical();
    if (!showSystemShortcuts)
        steps.removeAll(OnboardingStepKind::disableShortcuts);
    return steps;
}

int canonicalIndex(OnboardingStepKind kind)
{
    return int(canonical().indexOf(kind));
}

Start forMac(int persistedStep, bool showSystemShortcuts, bool screenRecordingGranted)
{
    Start start;
    start.steps = effective(showSystemShortcuts);
    const int count = int(start.steps.size());
    // A number outside 0 to 8 falls back to welcome. The 8 is the last position in canonical() and
    // has to follow that list's length.
    const OnboardingStepKind restored
        = persistedStep >= 0 && persistedStep <= 8 ? canonical().at(persistedStep) : OnboardingStepKind::welcome;

    // With shortcuts hidden, persisted 2 (disableShortcuts) is not found, so the start moves to
    // importFolder, index 4 in the shortened list.
    int position = int(start.steps.indexOf(restored));
    if (position < 0)
        position = int(start.steps.indexOf(OnboardingStepKind::importFolder));
    if (position < 0)
        position = 0;

    if (count > 0 && start.steps.at(position) == OnboardingStepKind::screenRecording && screenRecordingGranted) {
        position = std::min(position + 1, count - 1);
        // The number written back is canonical, not the shown position: with shortcuts hidden,
        // persisted 1 and access granted, position becomes 2 (shortcuts) and the rewritten step is
        // 3.
        start.rewrittenStep = canonicalIndex(start.steps.at(position));
    }

    if (start.steps.contains(restored))
        start.restoredKind = count > 0 ? start.steps.at(std::min(position, count - 1)) : restored;
    else
        start.restoredKind = restored;
    start.index = count > 0 ? std::clamp(position, 0, count - 1) : 0;
    return start;
}

QString name(OnboardingStepKind kind)
{
    using K = OnboardingStepKind;
    switch (kind) {
    case K::welcome:
        return QStringLiteral("welcome");
    case K::privacy:
        return QStringLiteral("privacy");
    case K::diagnostics:
        return QStringLiteral("diagnostics");
    case K::photosPermission:
        return QStringLiteral("photosPermission");
    case K::notifications:
        return QStringLiteral("notifications");
    case K::importing:
        return QStringLiteral("importing");
    case K::screenRecording:
        return QStringLiteral("screenRecording");
    case K::shortcuts:
        return QStringLiteral("shortcuts");
    case K::recentPanel:
        return QStringLiteral("recentPanel");
    case K::disableShortcuts:
        return QStringLiteral("disableShortcuts");
    case K::importFolder:
        return QStringLiteral("importFolder");
    case K::iCloud:
        return QStringLiteral("iCloud");
    case K::search:
        return QStringLiteral("search");
    case K::done:
        return QStringLiteral("done");
    }
    // Reached for a value outside the enumerators; the result is then a null string.
    return {};
}

} // namespace tessaly::OnboardingSteps
