#include "Persistence/AppFileLocations.h"
#include "tessaly/Shell/AppIdentity.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tessaly::AppIdentity::applyTo(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tessaly, a screenshot library."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    // Until the tray application exists, the program only says where its library lives.
    QTextStream out(stdout);
    out << "Tessaly " << tessaly::AppIdentity::version() << '\n'
        << "Library folder: " << tessaly::AppFileLocations::libraryDirectory() << '\n';
    return 0;
}
