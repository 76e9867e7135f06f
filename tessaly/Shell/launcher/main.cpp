#include "Core/InstallLayout.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/App/AppIdentity.h"
#include "tessaly/Intents/IntentsCommandLine.h"
#include "tessaly/Shell/start/OwnProgramFile.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>

#include <unistd.h>

namespace {

bool wantsVersionOnly(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument(argv[i]);
        if (argument == "--version" || argument == "-v")
            return true;
    }
    return false;
}

int printVersion(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tessaly::AppIdentity::applyTo(app);
    QTextStream out(stdout);
    // Where the program's own data was found: beside it in the build tree, or below the prefix
    // it was installed to.
    const QString data = tessaly::InstallLayout::dataDirectory(tessaly::InstallLayout::programDirectory());
    out << "Tessaly " << tessaly::AppIdentity::version() << '\n'
        << "Library folder: " << tessaly::AppFileLocations::libraryDirectory() << '\n'
        << "Program data: " << (data.isEmpty() ? QStringLiteral("not found") : data) << '\n';
    return 0;
}

// This program's own file: the tray program lies beside it.
std::string ownPath()
{
    return tessaly::ownProgramFile();
}

// Replaces this process with the tray program, with the same arguments; returns only when that
// fails.
int runTray(char **argv)
{
    const std::string self = ownPath();
    const std::string tray = self.substr(0, self.rfind('/') + 1) + "tessaly-tray";
    // `tessaly`, which started this one, has named itself already.
    if (!self.empty())
        ::setenv("TESSALY_PROGRAM", self.c_str(), 0);
    ::execv(tray.c_str(), argv);
    std::fprintf(stderr, "tessaly: cannot start %s: %s\n", tray.c_str(), std::strerror(errno));
    return 127;
}

// Starts this program again with no arguments, detached: it becomes the tray application (or
// hands over to the copy that beat it to the start). Its output goes nowhere, so that a script
// reading this one's output is not held open by it; the environment is kept.
bool startTrayInBackground()
{
    QProcess tray;
    const QString program = qEnvironmentVariable("TESSALY_PROGRAM");
    tray.setProgram(program.isEmpty() ? QString::fromLocal8Bit(ownPath().c_str()) : program);
    tray.setStandardInputFile(QProcess::nullDevice());
    tray.setStandardOutputFile(QProcess::nullDevice());
    tray.setStandardErrorFile(QProcess::nullDevice());
    return !tray.program().isEmpty() && tray.startDetached();
}

} // namespace

// `tessaly-cli`, which `tessaly` becomes when it is given arguments: the verbs of scripts and
// launchers (`tessaly search ...`, IntentsCommandLine) and `--version` run here, in a program
// smaller than the tray's, so that a script's call starts in a few milliseconds; `open` starts
// the tray application in the background when none runs and returns once it took the link.
// Everything else (links and files to open) is the tray program beside it, which replaces this
// process.
int main(int argc, char **argv)
{
    if (wantsVersionOnly(argc, argv))
        return printVersion(argc, argv);
    const QStringList arguments = tessaly::IntentsCommandLine::argumentsOf(argc, argv);
    if (!tessaly::IntentsCommandLine::wantsVerb(arguments))
        return runTray(argv);
    const auto parsed = tessaly::IntentsCommandLine::parse(arguments);
    QCoreApplication app(argc, argv);
    tessaly::AppIdentity::applyTo(app);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (const auto *usage = std::get_if<tessaly::IntentsCommandLine::UsageError>(&parsed)) {
        err << usage->message;
        return tessaly::IntentsCommandLine::badUsage;
    }
    return tessaly::IntentsCommandLine::run(std::get<tessaly::IntentsCommandLine::Command>(parsed), out, err,
        QDBusConnection::sessionBus(), startTrayInBackground);
}
