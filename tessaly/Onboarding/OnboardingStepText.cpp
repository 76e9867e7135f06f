/*
 * Maps a step to its title and body in a single switch. The texts are translated at the moment of
 * the call, so a caller that keeps the result keeps that language and those digits. Only the done
 * step uses the digits.
 */
#include "tessaly/Onboarding/OnboardingStepText.h"

namespace tessaly {

// The shortcuts step lists the keys below its text (OnboardingShortcutList).
OnboardingStepText OnboardingStepText::of(OnboardingStepKind kind, const HotKeyConfig::CaptureDigits &digits)
{
    using K = OnboardingStepKind;
    switch (kind) {
    case K::welcome:
        return { tr("Welcome to Tessaly"),
            tr("Tessaly keeps the screenshots you take in one library on this computer. "
               "It lives in the system tray.") };
    case K::screenRecording:
        return { tr("Screen access"), tr("Tessaly reads the screen only when you ask it to capture.") };
    case K::disableShortcuts:
        return { tr("Your desktop's screenshot keys"),
            tr("Tessaly's shortcuts are Ctrl+Shift with a digit; your desktop's own "
               "screenshot keys keep working.") };
    case K::shortcuts:
        return { tr("Capture shortcuts"),
            tr("These keys capture from any application; the tray menu offers the same.") };
    case K::recentPanel:
        return { tr("The tray icon"),
            tr("Click Tessaly's tray icon for its menu: captures, the Trash, Settings and Quit.") };
    case K::importFolder:
        return { tr("Screenshots you already have"),
            tr("Screenshots taken before today stay where they are; nothing is moved or "
               "changed.") };
    case K::diagnostics:
        return { tr("Diagnostics"),
            tr("Crash reports and anonymous usage counts help fix problems. They are sent only "
               "when you allow it and a service is configured.") };
    case K::search:
        return { tr("Find by what it says"),
            tr("Tessaly reads the text in your screenshots on this computer, so you can "
               "find them by their words.") };
    // The numbers in the text bind to the argument order, region first and full screen second, so
    // a translation may swap %1 and %2 in the sentence but the arguments must stay in this order.
    case K::done:
        return { tr("You're all set"),
            tr("Press %1 to capture a region or %2 for the whole screen, whenever you need a "
               "screenshot.")
                .arg(HotKeyConfig::captureShortcutText(digits.region),
                    HotKeyConfig::captureShortcutText(digits.fullScreen)) };
    // A kind without a case gets an empty title and body. Because of this default the compiler
    // will not warn about a missing one, so a new step needs its case added by hand.
    default:
        return { {}, {} };
    }
}

} // namespace tessaly
