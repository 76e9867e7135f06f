#include "Core/InstallLayout.h"
#include "Platform/DesktopEntry/DesktopEntryText.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "tessaly-desktop-files: %s\n", qPrintable(message));
    return 1;
}

// The icon at `size` pixels square, drawn from its SVG by Qt's own SVG image plugin.
int renderIcon(const QString &svg, int size, const QString &output)
{
    QImageReader reader(svg);
    reader.setScaledSize(QSize(size, size));
    const QImage image = reader.read();
    if (image.isNull())
        return fail(QStringLiteral("cannot draw %1: %2").arg(svg, reader.errorString()));
    if (!image.convertToFormat(QImage::Format_ARGB32).save(output, "PNG"))
        return fail(QStringLiteral("cannot write %1").arg(output));
    return 0;
}

// The installed launcher: the program by name (found on PATH wherever the prefix is) and the
// program's own icon from the icon theme; the same text the build tree's copy gets.
int writeLauncher(const QString &output)
{
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1").arg(output));
    file.write(tessaly::DesktopEntryText::launcher(QStringLiteral("tessaly"),
        QLatin1String(tessaly::InstallLayout::applicationId))
                   .toUtf8());
    return file.commit() ? 0 : fail(QStringLiteral("cannot write %1").arg(output));
}

} // namespace

// Build-time tool of the install: `icon <svg> <size> <png>` draws one size of the program's
// icon, `launcher <file>` writes the installed launcher entry.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() == 4 && arguments[0] == u"icon") {
        bool ok = false;
        const int size = arguments[2].toInt(&ok);
        if (!ok || size <= 0)
            return fail(QStringLiteral("bad size ") + arguments[2]);
        return renderIcon(arguments[1], size, arguments[3]);
    }
    if (arguments.size() == 2 && arguments[0] == u"launcher")
        return writeLauncher(arguments[1]);
    return fail(QStringLiteral("usage: icon <svg> <size> <png> | launcher <file>"));
}
