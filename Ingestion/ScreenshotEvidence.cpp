/*
 * Decides by pattern matching whether a picture is a screenshot, first from its file name and then
 * from text inside the image. Both patterns ignore case and are compiled once, on first use. The
 * text check takes PNG text and the EXIF software field from ImageMetadataReader and puts both
 * through the same tool-name pattern.
 */
#include "Ingestion/ScreenshotEvidence.h"

#include "Ingestion/ImageMetadataReader.h"

#include <QRegularExpression>

namespace tessaly {

bool ScreenshotEvidence::isScreenshotFileName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral(
        // "Screenshot from 2024-05-01 10-11-12" (GNOME), "Screenshot_20240501_101112" (Spectacle),
        // "Screenshot_2024-05-01_10-11-12" (Xfce), "Screenshot at ..." (MATE), localised names
        "^(screen ?shot|screencapture|bildschirmfoto|capture d.\\x{e9}cran|captura de pantalla|schermata|"
        "sk\\x{e4}rmbild|zrzut ekranu|\\x{441}\\x{43d}\\x{438}\\x{43c}\\x{43e}\\x{43a} \\x{44d}\\x{43a}\\x{440}\\x{430}\\x{43d}\\x{430})"
        "|^deepin screenshot"
        // Flameshot "2024-05-01_10-11" and "2024-05-01_10-11-12"
        "|^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}(-\\d{2})?(_\\d+)?\\.[a-z]+$"
        // scrot "2024-05-01-101112_1920x1080_scrot", grim "20240501_10h11m12s_grim"
        "|_scrot\\.[a-z]+$|_grim\\.[a-z]+$"
        // ksnip, Shutter's selections
        "|^ksnip_\\d|^selection_\\d{3}\\.[a-z]+$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // "2024-05-01_10-11.png" matches because the seconds are optional, while
    // "2024-05-01_holiday.png" does not. The "screenshot" names count only at the start of the
    // file name.
    return pattern.match(fileName).hasMatch();
}

bool ScreenshotEvidence::namesScreenshotTool(const QString &text)
{
    // The short names need word boundaries, or "grim" would also be found in "pilgrim".
    static const QRegularExpression pattern(
        QStringLiteral("screenshot|screenshooter|spectacle|flameshot|ksnip|shutter|\\bscrot\\b|\\bgrim\\b|"
                       "\\bmaim\\b|screengrab|gnome-shell"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

bool ScreenshotEvidence::imageNamesScreenshotTool(const QByteArray &data)
{
    const auto text = ImageMetadataReader::pngText(data);
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        // Lower-cased, so that "Software" and "software" are the same key; text under keys not
        // listed here is ignored.
        const QString key = it.key().toLower();
        if ((key == QLatin1String("software") || key == QLatin1String("title") || key == QLatin1String("description")
                || key == QLatin1String("comment") || key == QLatin1String("source"))
            && namesScreenshotTool(it.value()))
            return true;
    }
    const auto fields = ImageMetadataReader::tiffFields(data);
    return fields && fields->software && namesScreenshotTool(*fields->software);
}

bool ScreenshotEvidence::isScreenshot(const QString &fileName, const QByteArray &data)
{
    // The name is tested first, so a match there saves parsing the image.
    return isScreenshotFileName(fileName) || imageNamesScreenshotTool(data);
}

} // namespace tessaly
