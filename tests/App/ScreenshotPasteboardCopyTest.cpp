/*
 * Runs the pasteboard copy with a fake pasteboard and an in-memory loader that notes the paths it
 * is asked for. A refused copy must return false and write nothing, and a copy without a name must
 * offer PNG data alone. A named copy also leaves a file, whose folder, name, permissions and size
 * are checked through the URL on the pasteboard.
 */
#include "Core/PrivateTempFolder.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "tessaly/Export/ScreenshotPasteboardCopy.h"

#include "tests/support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

class ScreenshotPasteboardCopyTest : public ::testing::Test {
protected:
    ScreenshotPasteboardCopyTest()
    {
        image.fill(Qt::red);
    }

    bool copy(std::optional<QString> path, std::vector<Stroke> strokes, bool unreadable, std::optional<QString> name)
    {
        return test::wait(copier.copyScreenshotToPasteboard(std::move(path), std::move(strokes), unreadable, std::move(name)));
    }

    QImage image { 40, 30, QImage::Format_ARGB32 };
    QStringList loaded;
    FakePasteboard pasteboard;
    // Declared last, so the image, the path list and the pasteboard exist before the copier that
    // works with them and outlive it.
    ScreenshotPasteboardCopy copier { pasteboard, [this](QString path) -> QCoro::Task<QImage> {
                                         loaded << path;
                                         // A null image stands for a file that cannot be loaded;
                                         // the path is noted before the outcome is decided.
                                         co_return path == u"missing" ? QImage() : image;
                                     } };
};

TEST_F(ScreenshotPasteboardCopyTest, RefusalsLeaveTheClipboardUntouched)
{
    // The path loads and a named copy is otherwise accepted, so the fourth refusal below can only
    // come from this one-point redaction.
    const Stroke brokenRedaction(QUuid::createUuid(), { StrokePoint { 0.1, 0.1, 0 } }, CodableColor {}, 2,
        Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::solid);
    EXPECT_FALSE(copy(QStringLiteral("shot.png"), {}, true, std::nullopt));
    // This has to be checked before the next calls, because the "missing" case does reach the
    // loader and adds a path.
    EXPECT_TRUE(loaded.isEmpty()) << "unreadable annotations: the image is not even loaded";
    EXPECT_FALSE(copy(std::nullopt, {}, false, std::nullopt));
    EXPECT_FALSE(copy(QStringLiteral("missing"), {}, false, std::nullopt));
    EXPECT_FALSE(copy(QStringLiteral("shot.png"), { brokenRedaction }, false, QStringLiteral("name")));
    EXPECT_EQ(pasteboard.writes, 0);
}

TEST_F(ScreenshotPasteboardCopyTest, WithoutANameOnlyPngData)
{
    ASSERT_TRUE(copy(QStringLiteral("shot.png"), {}, false, std::nullopt));
    ASSERT_TRUE(pasteboard.current);
    // The exact list matters: a file URL offered beside the PNG would fail here.
    EXPECT_EQ(pasteboard.current->formats(), QStringList { QStringLiteral("image/png") });
    const QImage pasted = QImage::fromData(pasteboard.current->data(QStringLiteral("image/png")), "PNG");
    EXPECT_EQ(pasted.size(), image.size()) << "the image is re-encoded as PNG";
    // The image still loads and encodes, so this false comes from the pasteboard turning the write
    // down.
    pasteboard.accepts = false;
    EXPECT_FALSE(copy(QStringLiteral("shot.png"), {}, false, std::nullopt));
}

TEST_F(ScreenshotPasteboardCopyTest, NamedCopiesGetTheirOwnPrivateFolderAndASafeName)
{
    struct Case {
        QString name;
        QString fileName;
    };
    // Separators, NUL and newline become underscores and leading dots go: "../../.config" turns
    // into ".._.._.config", then "_.._.config". A name of dots alone leaves nothing and falls back
    // to "Screenshot". The 300 accented letters are cut to 100, which is 200 bytes in UTF-8.
    const std::vector<Case> cases {
        { QStringLiteral("Flight booking"), QStringLiteral("Flight booking.png") },
        { QStringLiteral("../../.config/autostart/x"), QStringLiteral("_.._.config_autostart_x.png") },
        { QStringLiteral("..."), QStringLiteral("Screenshot.png") },
        { QStringLiteral("a\\b") + QChar(0) + QStringLiteral("c\nd"), QStringLiteral("a_b_c_d.png") },
        { QString(300, u'\u00E9'), QString(100, u'\u00E9') + QStringLiteral(".png") },
    };
    const QString base = PrivateTempFolder::base().value() + QStringLiteral("/TessalyClipboardExports");
    QStringList folders;
    for (const Case &c : cases) {
        ASSERT_TRUE(copy(QStringLiteral("shot.png"), {}, false, c.name));
        const QList<QUrl> urls = pasteboard.current->urls();
        ASSERT_EQ(urls.size(), 1) << c.name.toStdString();
        const QFileInfo file(urls[0].toLocalFile());
        EXPECT_EQ(file.fileName(), c.fileName);
        // Dropping the last path component removes the copy's own folder, so what remains must be
        // the shared base.
        EXPECT_EQ(file.dir().absolutePath().section(u'/', 0, -2), base);
        EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
        EXPECT_EQ(QImage(file.filePath()).size(), image.size());
        EXPECT_TRUE(pasteboard.current->hasFormat(QStringLiteral("image/png")));
        folders << file.dir().absolutePath();
    }
    folders.removeDuplicates();
    EXPECT_EQ(folders.size(), qsizetype(cases.size())) << "every copy writes a new folder";
}

} // namespace
