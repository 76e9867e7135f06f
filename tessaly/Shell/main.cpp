#include "tessaly/Shell/AppIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tessaly::AppIdentity::applyTo(app);

    QTextStream out(stdout);
    out << "Tessaly " << tessaly::AppIdentity::version() << '\n';
    if (app.arguments().contains(QStringLiteral("--version")))
        return 0;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    out << "Library folder: " << QDir(data).filePath(QStringLiteral("Tessaly")) << '\n';
    return 0;
}
