#include "Persistence/AppFileLocations.h"
#include "tessaly/App/AppIdentity.h"
#include "tessaly/App/LaunchArguments.h"
#include "tessaly/Intents/IntentsCommandLine.h"
#include "tessaly/Shell/TerminationSignals.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/SystemIntegration/ApplicationsMover.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include <optional>
#include <variant>

namespace {
bool wantsVersionOnly(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--version" || argument == "-v")
            return true;
    }
    return false;
}

QStringList programArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}
} // namespace

// `tessaly` starts the tray application (or hands its links and files to the copy that runs);
// `tessaly --version` prints the version and the library folder without touching the desktop;
// `tessaly search ...` and the other verbs of IntentsCommandLine ask the copy that runs.
int main(int argc, char **argv)
{
    if (wantsVersionOnly(argc, argv)) {
        QCoreApplication app(argc, argv);
        tessaly::AppIdentity::applyTo(app);
        QTextStream out(stdout);
        out << "Tessaly " << tessaly::AppIdentity::version() << '\n'
            << "Library folder: " << tessaly::AppFileLocations::libraryDirectory() << '\n';
        return 0;
    }

    // The verbs of scripts ask the running copy over the bus and never open a window; `open`
    // becomes the deep link the tray application hands over.
    QStringList verbArguments = programArguments(argc, argv);
    std::optional<QUrl> openLink;
    if (tessaly::IntentsCommandLine::wantsVerb(verbArguments)) {
        QCoreApplication app(argc, argv);
        tessaly::AppIdentity::applyTo(app);
        QTextStream out(stdout);
        QTextStream err(stderr);
        const auto parsed = tessaly::IntentsCommandLine::parse(verbArguments);
        if (const auto *usage = std::get_if<tessaly::IntentsCommandLine::UsageError>(&parsed)) {
            err << usage->message;
            return tessaly::IntentsCommandLine::badUsage;
        }
        const auto &command = std::get<tessaly::IntentsCommandLine::Command>(parsed);
        if (command.verb != u"open")
            return tessaly::IntentsCommandLine::run(command, out, err);
        openLink = tessaly::IntentsCommandLine::openLink(command);
    }

    QApplication app(argc, argv);
    tessaly::AppIdentity::applyTo(app);
    // A tray application: closing a window never ends it, and it has no taskbar entry.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tessaly, a screenshot library."));
    parser.addHelpOption();
    parser.addOption({ QStringList { QStringLiteral("v"), QStringLiteral("version") },
        QStringLiteral("Prints the version and the library folder.") });
    parser.addOption({ QStringLiteral("relaunch"), QStringLiteral("Replaces the copy that runs.") });
    parser.addPositionalArgument(QStringLiteral("links-or-files"),
        QStringLiteral("tessaly://shot/<UUID> links to open, image files to import."),
        QStringLiteral("[...]"));
    QStringList arguments;
    if (openLink) {
        arguments.append(openLink->toString());
    } else {
        // The first argument is the program, which the parser skips.
        parser.process(QStringList { QCoreApplication::applicationFilePath() }
            + tessaly::ApplicationsMover::withoutMoveArguments(QCoreApplication::arguments().mid(1)));
        arguments = parser.positionalArguments();
    }
    if (!openLink && parser.isSet(QStringLiteral("relaunch")))
        arguments.prepend(QStringLiteral("--relaunch"));

    tessaly::TrayApplication tray(QCoreApplication::applicationFilePath());
    // Logout and `kill` end the program as its Quit item does.
    tessaly::TerminationSignals termination;
    QObject::connect(
        &termination, &tessaly::TerminationSignals::terminationRequested, &app, [&tray] { tray.quit(); });
    [[maybe_unused]] auto launching
        = tray.launch(tessaly::LaunchArguments::parse(arguments, QDir::currentPath()));
    return app.exec();
}
