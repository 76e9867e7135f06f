#pragma once

#include <array>

class QSettings;

namespace tessaly {

class AppSettings;

// "Reset Onboarding" of the tester tools: forgets every choice the first run made or that
// follows from it, so the next onboarding starts from its first page and every setting it
// touches is back at its default.
struct OnboardingReset {
    // Removed in this order from the program's settings.
    static const std::array<const char *, 37> &keys();
    // Removes the keys, reloads the settings, forgets the diagnostics decision and the folder grant.
    static void reset(AppSettings &settings);
};

} // namespace tessaly
