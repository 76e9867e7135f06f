#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QUrl>

#include <functional>
#include <variant>

namespace tessaly {

// The verbs of `tessaly` that reach the running library without a window:
//
//   tessaly search <query>          the search of a script: the first five matches
//   tessaly latest-code             copies the newest verification code, prints it
//   tessaly copy-code <uuid>        copies the screenshot's code in the running program
//   tessaly code <uuid>             prints the screenshot's code
//   tessaly similar <uuid>          screenshots that look like it (at most 20)
//   tessaly open <uuid>             shows it in the history panel, starting the program in the
//                                   background when none runs, and returns
//   tessaly screenshots <uuid>...|--matching <text>|--suggested
//   tessaly reindex [<uuid>...]     hands screenshots to the desktop search again
//   tessaly shortcuts               the three actions and their phrases
//   tessaly capture region|full|window|interactive
//                                   starts that capture, as its keyboard shortcut does
//   tessaly panel                   shows or hides the history panel, as its shortcut does
//   --json                          entities as JSON: {id, title, source, createdAt, appName?, isShared}
//
// A client of the running copy's D-Bus interface (IntentsDBusService) under a QCoreApplication;
// `open`, `capture` and `panel` go through the single-instance forward instead (a deep link, or
// the option of forwardedArguments()), starting the program in the background when none runs.
// A verb that lists screenshots and finds none ends with nothingFound, in text and JSON alike.
class IntentsCommandLine {
public:
    enum ExitStatus : int { ok = 0, nothingFound = 1, badUsage = 2, noInstance = 3, failed = 4 };

    struct Command {
        QString verb;
        QStringList arguments;
        bool json = false;
    };
    struct UsageError {
        QString message;
    };

    // The verbs, in the order the usage lists them (also the manual page's and the completion's).
    static const QStringList &verbs();
    // The program's arguments (without the program), decoded as the system's file names are.
    static QStringList argumentsOf(int argc, char **argv);
    // Whether the program's arguments (without the program) ask for a verb rather than the tray
    // application: a first word that is a verb, or a bare word that names no file and has no dot.
    static bool wantsVerb(const QStringList &arguments);
    // The command, or what is wrong with the arguments.
    static std::variant<Command, UsageError> parse(const QStringList &arguments);
    // How long `open` waits for a copy it started to serve the single-instance name.
    static constexpr int programStartTimeoutMs = 30000;
    // Starts a copy of the program in the background, detached from this process and its output;
    // false when it could not be started.
    using StartProgram = std::function<bool()>;

    // The deep link of `open <uuid>`.
    static QUrl openLink(const Command &command);
    // The modes `capture` takes, in the order the usage lists them.
    static const QStringList &captureModes();
    // What `open`, `capture <mode>` and `panel` hand the running copy through the single-instance
    // forward: the deep link, or one option the tray application reads (CommandVerbs); empty for
    // the other verbs.
    static QStringList forwardedArguments(const Command &command);
    // Runs the command against the running copy; the exit status. `open`, `capture` and `panel`
    // start a copy with `startProgram` when none runs, wait until it serves the single-instance
    // name and hand it their forwarded arguments.
    static int run(const Command &command, QTextStream &out, QTextStream &err,
        QDBusConnection connection = QDBusConnection::sessionBus(), const StartProgram &startProgram = {});
    static QString usage();
    static QString shortcutsText();
};

} // namespace tessaly
