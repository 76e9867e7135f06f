// The running program while screenshots keep arriving in its watched folder: two bursts of 200
// PNGs written one right after the other, each file in two writes as a screenshot tool writes
// it, all become rows (the scans that the arrivals start cancel and follow one another).

#include "tests/support/LibraryRows.h"
#include "tests/support/TessalyProcess.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using test::finishOnboarding;
using test::liveRows;
using test::TessalyProcess;
using test::waitUntil;

namespace {

constexpr int kBurst = 200;
constexpr int kImportDeadlineMs = 20 * test::processWaitMs;

// Small screenshots, each different (the library refuses a second copy of the same picture).
QByteArray screenshot(int i)
{
    QImage image(160, 100, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i % 360, 40 + i % 200, 230));
    QPainter painter(&image);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Window %1").arg(i));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

TEST(ImportBurstX11, TwoBurstsOfTwoHundredScreenshotsAllBecomeRows)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    finishOnboarding(home.path());
    const QString folder = home.path() + QStringLiteral("/Pictures/Screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    std::vector<QByteArray> pictures;
    for (int i = 0; i < 2 * kBurst; ++i)
        pictures.push_back(screenshot(i));

    TessalyProcess app(home.path());
    QProcessEnvironment env = app.process.processEnvironment();
    env.insert(QStringLiteral("XDG_PICTURES_DIR"), home.path() + QStringLiteral("/Pictures"));
    app.process.setProcessEnvironment(env);
    app.start();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("initial scan done"))) << app.log.toStdString();

    for (int i = 0; i < 2 * kBurst; ++i) {
        const QByteArray &png = pictures[size_t(i)];
        QFile file(
            folder + QStringLiteral("/Screenshot from 2026-12-02 %1.png").arg(i, 5, 10, QLatin1Char('0')));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // In two writes, so that a scan may meet the file half written.
        ASSERT_EQ(file.write(png.left(png.size() / 2)), png.size() / 2);
        ASSERT_TRUE(file.flush());
        ASSERT_EQ(file.write(png.mid(png.size() / 2)), png.size() - png.size() / 2);
        file.close();
    }

    EXPECT_TRUE(waitUntil(
        [&] {
            app.mark();
            return liveRows(home.path()) == 2 * kBurst;
        },
        kImportDeadlineMs))
        << "rows: " << liveRows(home.path()) << "\n"
        << app.log.toStdString();
    app.process.terminate();
    app.expectOrderlyQuit();
}

} // namespace
