// Where the preview's Live Text places a detected item on a real recognition of a full-screen
// shot: two windows whose lines share baselines must not run together into one line, or an
// item's place, found by its characters' share of the line, lands in the gap or the other window.

#include "Intelligence/DetectedDataDetector.h"
#include "Intelligence/LiveTextAnalysis.h"
#include "Platform/Vision/TesseractVisionRecognizer.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

struct Desktop {
    QImage image;
    QRect mail; // where "jane.doe@example.com" is drawn, in pixels
};

// A dark 1920 x 1080 desktop with a terminal on the left and one far to the right, their lines
// on the same rows.
Desktop fullScreen()
{
    Desktop desktop { QImage(1920, 1080, QImage::Format_RGB32), {} };
    desktop.image.fill(Qt::black);
    QPainter painter(&desktop.image);
    painter.fillRect(QRect(40, 60, 720, 400), Qt::white);
    painter.fillRect(QRect(1300, 60, 330, 160), Qt::white);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    const QStringList left { QStringLiteral("Invoice 4711 for March"),
        QStringLiteral("Contact: jane.doe@example.com or call soon"), QStringLiteral("Total 1250 EUR due in May") };
    const QStringList right { QStringLiteral("Notes"), QStringLiteral("Meeting at ten"),
        QStringLiteral("Bring the report") };
    for (int row = 0; row < 3; ++row) {
        const int baseline = 90 + row * 20;
        painter.drawText(44, baseline, left[row]);
        painter.drawText(1304, baseline, right[row]);
    }
    const QString line = left[1];
    const int start = 44 + metrics.horizontalAdvance(line.left(line.indexOf(u'j')));
    desktop.mail = QRect(start, 90 + 20 - metrics.ascent(), metrics.horizontalAdvance(QStringLiteral("jane.doe@example.com")),
        metrics.height());
    return desktop;
}

TEST(LiveTextPlacementReal, AnItemOnAFullScreenShotIsPlacedOnItsTextNotAcrossTheOtherWindow)
{
    if (!TesseractVisionRecognizer::isAvailable())
        GTEST_SKIP() << "Tesseract's English data is not installed";
    const Desktop desktop = fullScreen();
    TesseractVisionRecognizer recognizer;
    const OCRResult text = recognizer.recognizeText(desktop.image, TextRecognitionLevel::accurate);
    // Each window's line is a line of its own.
    for (const OCRLine &line : text.lines) {
        EXPECT_FALSE(line.text.contains(QStringLiteral("@example.com")) && line.text.contains(QStringLiteral("ten")))
            << line.text.toStdString();
    }
    const LiveTextAnalysis analysis
        = LiveTextAnalysis::make(text.lines, DetectedDataDetector::detectDataItems(text.fullText), {});
    const auto mail = std::find_if(analysis.items.begin(), analysis.items.end(),
        [](const LiveTextAnalysis::Item &item) { return item.value.contains(QStringLiteral("jane.doe@example.com")); });
    ASSERT_NE(mail, analysis.items.end()) << text.fullText.toStdString();
    // The item's box in pixels (top-left origin), against where the address was drawn: within a
    // character's width at either end.
    const Rect box = mail->box;
    const double left = box.x * desktop.image.width();
    const double right = (box.x + box.width) * desktop.image.width();
    const double top = (1 - box.y - box.height) * desktop.image.height();
    EXPECT_NEAR(left, desktop.mail.left(), 9);
    EXPECT_NEAR(right, desktop.mail.right(), 9);
    EXPECT_NEAR(top, desktop.mail.top(), 8);
}

} // namespace
} // namespace tessaly
