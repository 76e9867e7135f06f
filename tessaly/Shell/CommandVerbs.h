#pragma once

#include <QStringList>

#include <optional>

namespace tessaly {

class AppDelegate;

// The running copy's side of `tessaly capture region|full|window|interactive` and
// `tessaly panel`, the verbs a desktop shortcut binds where the program cannot grab keys itself:
// the forwarded option they arrive as (IntentsCommandLine::forwardedArguments) and what each does,
// which is what its keyboard shortcut does (the panel's shows or hides the panel).
class CommandVerbs {
public:
    enum class Verb { captureRegion, captureFull, captureWindow, captureInteractive, panel };

    // The verb a forward carries; none for any other forward (links, files, a bad option).
    static std::optional<Verb> fromForwarded(const QStringList &forwarded);
    // Does what the verb asks, through the delegate's shortcut actions.
    static void perform(Verb verb, AppDelegate &delegate);
};

} // namespace tessaly
