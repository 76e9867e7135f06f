#include "Persistence/AppFileLocations.h"
#include "tessaly/App/AppIdentity.h"
#include "tessaly/App/LaunchArguments.h"
#include "tessaly/Shell/TerminationSignals.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/SystemIntegration/ApplicationsMover.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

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
} // namespace

// `tessaly` starts the tray application (or hands its links and files to the copy that runs);
// `tessaly --version` prints the version and the library folder without touching the desktop.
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

    tessaly::TrayApplication tray(QCoreApplication::applicationFilePath());
    // Logout and `kill` end the program as its Quit item does.
    tessaly::TerminationSignals termination;
    QObject::connect(
        &termination, &tessaly::TerminationSignals::terminationRequested, &app, [&tray] { tray.quit(); });
    [[maybe_unused]] auto launching
        = tray.launch(tessaly::LaunchArguments::parse(arguments, QDir::currentPath()));
    return app.exec();
}
