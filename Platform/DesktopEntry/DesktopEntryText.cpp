#include "Platform/DesktopEntry/DesktopEntryText.h"

#include "Core/InstallLayout.h"

namespace tessaly::DesktopEntryText {

QStringList mimeTypes()
{
    return { QStringLiteral("x-scheme-handler/tessaly"), QStringLiteral("image/png"),
        QStringLiteral("image/jpeg"), QStringLiteral("image/heic"), QStringLiteral("image/tiff"),
        QStringLiteral("image/gif"), QStringLiteral("image/webp") };
}

QString quotedExec(const QString &program)
{
    QString escaped;
    escaped.reserve(program.size() + 8);
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    // The desktop entry is itself an escaped string: one more level for backslashes, and
    // percent signs are field codes.
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("%"), QLatin1String("%%"));
    return u'"' + escaped + u'"';
}

QString icon()
{
    const QString id = QLatin1String(InstallLayout::applicationId);
    if (!InstallLayout::isInstalled()) {
        const QString own = InstallLayout::dataFile(id + QStringLiteral(".svg"));
        if (!own.isEmpty())
            return own;
    }
    return id;
}

namespace {
// Version 1.4 of the entry format: the newest the validators of current stable desktops know
// (a newer number is refused as unknown), and the entry uses nothing added since. One main
// category, so that menus list the program once.
QString common(const QString &program, const QString &icon)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Version=1.4\n"
                          "Name=Tessaly\n"
                          "Comment=Screenshot library\n"
                          "Icon=%2\n"
                          "Categories=Graphics;Viewer;\n"
                          "TryExec=%1\n")
        .arg(program, icon);
}
} // namespace

QString launcher(const QString &program, const QString &icon)
{
    // The launcher's own action: the newest verification code among the recent screenshots,
    // copied by the running program (the verb tells it to).
    return common(program, icon)
        + QStringLiteral("Exec=%1 %U\nMimeType=%2;\nStartupNotify=false\nActions=latest-code;\n\n"
                         "[Desktop Action latest-code]\nName=Latest Code\nExec=%1 latest-code\n")
              .arg(quotedExec(program), mimeTypes().join(u';'));
}

QString autostart(const QString &program, const QString &icon)
{
    return common(program, icon)
        + QStringLiteral("Exec=%1\nX-GNOME-Autostart-enabled=true\n").arg(quotedExec(program));
}

} // namespace tessaly::DesktopEntryText
