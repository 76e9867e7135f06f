#include "tessaly/Feed/ScreenshotAccessibilityLabel.h"

#include <QCoreApplication>

namespace tessaly {

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("ScreenshotAccessibilityLabel", text);
}
} // namespace

bool ScreenshotAccessibilityLabel::isImportedFile(const Screenshot &screenshot)
{
    // Opened and dropped files get a "file:" local identifier when they are read in.
    return screenshot.sourceLocalId.startsWith(QLatin1String("file:"));
}

QString ScreenshotAccessibilityLabel::origin(const Screenshot &screenshot)
{
    const bool isPrivate = screenshot.isPrivate;
    if (isImportedFile(screenshot))
        return isPrivate ? tr("Private imported screenshot") : tr("Imported screenshot");
    switch (screenshot.source) {
    case Screenshot::Source::macos:
        return isPrivate ? tr("Private screenshot from this computer") : tr("Screenshot from this computer");
    case Screenshot::Source::iphone:
        return isPrivate ? tr("Private screenshot from a phone") : tr("Screenshot from a phone");
    case Screenshot::Source::ipad:
        return isPrivate ? tr("Private screenshot from a tablet") : tr("Screenshot from a tablet");
    case Screenshot::Source::watch:
        return isPrivate ? tr("Private screenshot from a watch") : tr("Screenshot from a watch");
    case Screenshot::Source::carplay:
        return isPrivate ? tr("Private screenshot from a car display") : tr("Screenshot from a car display");
    case Screenshot::Source::unknown:
        break;
    }
    return isPrivate ? tr("Private screenshot") : tr("Screenshot");
}

QString ScreenshotAccessibilityLabel::textState(const Screenshot &screenshot)
{
    // The feed's rows carry whether recognition ran, not the text itself.
    return screenshot.ocrIndexed ? tr("Text recognition done") : tr("Text recognition pending");
}

QString ScreenshotAccessibilityLabel::label(
    const Screenshot &screenshot, const QString &title, const QString &dateLine)
{
    return QCoreApplication::translate("ScreenshotAccessibilityLabel", "%1, %2, %3, %4")
        .arg(title, origin(screenshot), dateLine, textState(screenshot));
}

} // namespace tessaly
