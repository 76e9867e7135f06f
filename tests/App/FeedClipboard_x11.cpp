/*
 * Copies three feed screenshots to the clipboard and checks that a second process can read them.
 * The copying test starts its own executable again, with a filter that names only the reader test
 * and an environment variable that keeps that test from skipping. The reader prints two clipboard
 * formats after marker lines; the copying test cuts the output at the markers and checks that each
 * address names an existing exported file.
 */
#include "FeedTestSupport.h"

#include "Persistence/AppFileLocations.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/FileStore/ThumbnailCache.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>

namespace tessaly::test {
namespace {

// The second process: prints the clipboard's uri-list as another program on the display sees it.
TEST(FeedClipboardReader, PrintsTheUriList)
{
    if (!qEnvironmentVariableIsSet("TESSALY_CLIPBOARD_READER"))
        GTEST_SKIP() << "run by FeedClipboard.BatchCopyIsReadByAnotherProcess";
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    std::fputs("--uris--\n", stdout);
    std::fputs(data->data(QStringLiteral("text/uri-list")).constData(), stdout);
    std::fputs("\n--gnome--\n", stdout);
    std::fputs(data->data(QStringLiteral("x-special/gnome-copied-files")).constData(), stdout);
    std::fflush(stdout);
}

TEST(FeedClipboard, BatchCopyIsReadByAnotherProcess)
{
    FeedFixture f;
    std::vector<Screenshot> rows;
    QDir().mkpath(AppFileLocations::thumbsDirectory());
    for (int n = 1; n <= 3; ++n) {
        Screenshot s = windowRow(n);
        const QString path = QDir(AppFileLocations::thumbsDirectory()).filePath(QStringLiteral("%1.png").arg(n));
        QImage image(64, 40, QImage::Format_RGB32);
        // Red is 40, 80 and 120 for the three rows, so no two thumbnails hold the same picture.
        image.fill(QColor(40 * n, 90, 160));
        ASSERT_TRUE(image.save(path));
        s.thumbnailPath = path;
        rows.push_back(s);
    }
    f.start(rows, 3);
    ThumbnailCache thumbnails(f.clock, nullptr, uint64_t(8) << 30);
    FeedScreen screen(*f.model, thumbnails, FeedScreenNeighbours { {}, {}, {}, &f.toasts });
    screen.show();

    QSet<QUuid> ids;
    for (const Screenshot &s : f.model->filtered())
        ids.insert(s.id());
    screen.batchCopyImages(ids);
    // The clipboard may fill only after batchCopyImages() has returned, so the reader is started
    // once all three addresses are there.
    ASSERT_TRUE(test::processEventsUntil([] {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        return data && data->urls().size() == 3;
    }, test::eventDeadlineMs));

    // Another process reads the selection while this one serves it from its event loop.
    QProcess reader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESSALY_CLIPBOARD_READER"), QStringLiteral("1"));
    reader.setProcessEnvironment(environment);
    reader.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=FeedClipboardReader.PrintsTheUriList") });
    ASSERT_TRUE(test::processEventsUntil([&] { return reader.state() == QProcess::NotRunning; }, test::eventDeadlineMs));
    const QString output = QString::fromUtf8(reader.readAllStandardOutput());
    // The child's test runner writes to stdout too, so only the text between the two markers
    // counts. A uri-list ends its lines with CR LF; splitting on runs of either and skipping empty
    // parts leaves just the addresses.
    const QStringList uris = output.section(QStringLiteral("--uris--\n"), 1).section(QStringLiteral("\n--gnome--\n"), 0, 0).split(
        QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts);
    ASSERT_EQ(uris.size(), 3) << output.toStdString();
    for (const QString &uri : uris) {
        const QString file = QUrl(uri).toLocalFile();
        EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
        EXPECT_TRUE(file.contains(QStringLiteral("TessalyShareExports"))) << file.toStdString();
    }
    // The first line of this format tells a file manager to copy rather than move; the file
    // addresses follow it.
    EXPECT_TRUE(output.contains(QStringLiteral("--gnome--\ncopy\nfile://")));
    EXPECT_TRUE(f.model->multiSelectedIDs().isEmpty());
}

} // namespace
} // namespace tessaly::test
