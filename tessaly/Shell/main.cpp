#include "tessaly/App/AppIdentity.h"
#include "tessaly/App/LaunchArguments.h"
#include "tessaly/Intents/IntentsCommandLine.h"
#include "tessaly/Shell/TerminationSignals.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/SystemIntegration/ApplicationsMover.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>

namespace {
// How long the quit waits, once the library is closed, for tasks still running on the thread pool.
constexpr int poolGraceMs = 5000;

// The program the desktop entries and the autostart entry name: the `tessaly` that started this
// one, else this file itself.
QString programPath()
{
    const QString launcher = qEnvironmentVariable("TESSALY_PROGRAM");
    return launcher.isEmpty() ? QCoreApplication::applicationFilePath() : launcher;
}
} // namespace

// `tessaly-tray`, which `tessaly` (launcher/main.cpp) becomes for everything but the verbs of
// scripts and --version: starts the tray application, or hands its links and files to the copy
// that runs.
int main(int argc, char **argv)
{
    if (tessaly::IntentsCommandLine::wantsVerb(tessaly::IntentsCommandLine::argumentsOf(argc, argv))) {
        // `tessaly` answers the verbs itself.
        std::fputs("tessaly-tray: run the verbs as `tessaly <verb>`\n", stderr);
        return tessaly::IntentsCommandLine::badUsage;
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
    // The first argument is the program, which the parser skips.
    parser.process(QStringList { QCoreApplication::applicationFilePath() }
        + tessaly::ApplicationsMover::withoutMoveArguments(QCoreApplication::arguments().mid(1)));
    QStringList arguments = parser.positionalArguments();
    if (parser.isSet(QStringLiteral("relaunch")))
        arguments.prepend(QStringLiteral("--relaunch"));

    tessaly::TrayApplication tray(programPath());
    // Logout and `kill` end the program as its Quit item does.
    tessaly::TerminationSignals termination;
    QObject::connect(
        &termination, &tessaly::TerminationSignals::terminationRequested, &app, [&tray] { tray.quit(); });
    [[maybe_unused]] auto launching
        = tray.launch(tessaly::LaunchArguments::parse(arguments, QDir::currentPath()));
    const int status = app.exec();
    // The library is closed by now. A task still held on the thread pool (a read waiting on
    // another program) must not keep the process alive: the pool's own end waits without limit.
    if (!QThreadPool::globalInstance()->waitForDone(poolGraceMs)) {
        std::fputs("tessaly-tray: quit: a background task did not end; leaving without it\n", stderr);
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
