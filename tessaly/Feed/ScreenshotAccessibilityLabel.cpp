/*
 * Builds the text a screen reader speaks for a screenshot: its origin, then a short local date and
 * time. The state of text recognition is a separate phrase that spoken() does not include.
 */
#include "tessaly/Feed/ScreenshotAccessibilityLabel.h"

#include <QCoreApplication>
#include <QRegularExpression>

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
    // Tested before the source, so an imported file is announced as imported whatever its source
    // says. Private variants are whole phrases, because translations may order the words
    // differently.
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
    // An unknown source ends here, with a phrase that names no device.
    return isPrivate ? tr("Private screenshot") : tr("Screenshot");
}

QString ScreenshotAccessibilityLabel::textState(const Screenshot &screenshot)
{
    // The feed's rows carry whether recognition ran, not the text itself.
    return screenshot.ocrIndexed ? tr("Text recognition done") : tr("Text recognition pending");
}

QString ScreenshotAccessibilityLabel::abbreviatedDateTime(const QDateTime &when, const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // No weekday, and the month's short name ("MMM") for its full one.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    // For US English "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy" and then "MMM d, yyyy". Four d's
    // are required, so the day number stays. The trim below removes the space left where a weekday
    // stood last.
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    const QDateTime local = when.toLocalTime();
    // Both values go into one arg() call, so a percent sign in the first is not taken for a
    // placeholder.
    return QCoreApplication::translate("ScreenshotAccessibilityLabel", "%1, %2")
        .arg(locale.toString(local.date(), format.trimmed()), locale.toString(local.time(), QLocale::ShortFormat));
}

// Gives, for example, "Screenshot from a phone, Mar 5, 2024, 2:30 PM" in US English.
QString ScreenshotAccessibilityLabel::spoken(const Screenshot &screenshot, const QLocale &locale)
{
    return QCoreApplication::translate("ScreenshotAccessibilityLabel", "%1, %2")
        .arg(origin(screenshot), abbreviatedDateTime(screenshot.createdAt, locale));
}

} // namespace tessaly
