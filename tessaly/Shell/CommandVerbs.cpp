/*
 * Maps the argument list forwarded to the running copy back to a verb, then runs that verb on the
 * application delegate. One table pairs verbs with command lines: fromForwarded() searches it for
 * a match, while perform() uses it just for the log line before a switch picks the delegate's
 * action. A new verb therefore needs both a table row and a switch case.
 */
#include "tessaly/Shell/CommandVerbs.h"

#include "Core/Logging.h"
#include "tessaly/Intents/IntentsCommandLine.h"
#include "tessaly/Shell/AppDelegate.h"

#include <array>
#include <utility>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcCommandVerbs, "shell.verbs")

namespace {

// Each verb with the command line that asks for it; the forwarded option is that command's.
const std::array<std::pair<CommandVerbs::Verb, IntentsCommandLine::Command>, 5> &commands()
{
    // Built on the first call and shared by reference after that, so the list is not constructed
    // during static initialisation.
    static const std::array<std::pair<CommandVerbs::Verb, IntentsCommandLine::Command>, 5> list { {
        { CommandVerbs::Verb::captureRegion, { QStringLiteral("capture"), { QStringLiteral("region") } } },
        { CommandVerbs::Verb::captureFull, { QStringLiteral("capture"), { QStringLiteral("full") } } },
        { CommandVerbs::Verb::captureWindow, { QStringLiteral("capture"), { QStringLiteral("window") } } },
        { CommandVerbs::Verb::captureInteractive, { QStringLiteral("capture"), { QStringLiteral("interactive") } } },
        { CommandVerbs::Verb::panel, { QStringLiteral("panel"), {} } },
    } };
    return list;
}

} // namespace

std::optional<CommandVerbs::Verb> CommandVerbs::fromForwarded(const QStringList &forwarded)
{
    // The whole list has to equal what forwardedArguments() makes of the row's command; the same
    // list with one more argument does not match that row.
    for (const auto &[verb, command] : commands()) {
        if (forwarded == IntentsCommandLine::forwardedArguments(command))
            return verb;
    }
    return std::nullopt;
}

void CommandVerbs::perform(Verb verb, AppDelegate &delegate)
{
    // Verb::captureRegion is logged as "verb: capture region"; the panel row has no arguments, so
    // its line is "verb: panel".
    for (const auto &[candidate, command] : commands()) {
        if (candidate == verb)
            qCInfo(lcCommandVerbs).noquote() << "verb:" << (QStringList { command.verb } + command.arguments).join(u' ');
    }
    switch (verb) {
    case Verb::captureRegion:
        delegate.captureHotKeyPressed(CaptureMode::region, { { QStringLiteral("type"), QStringLiteral("region") } });
        return;
    case Verb::captureFull:
        delegate.captureHotKeyPressed(CaptureMode::fullScreen, { { QStringLiteral("type"), QStringLiteral("full") } });
        return;
    case Verb::captureWindow:
        delegate.captureHotKeyPressed(CaptureMode::window, { { QStringLiteral("type"), QStringLiteral("window") } });
        return;
    case Verb::captureInteractive:
        delegate.interactiveHotKeyPressed();
        return;
    case Verb::panel:
        delegate.panelHotKeyPressed();
        return;
    }
}

} // namespace tessaly
