// An edit from the feed to the library and back, over a real store with image files: the editor
// opened from the feed in its real window, a pen stroke, a tapped text line redacted, a line and
// a noise block redacted by a drag (blur, pixelate, solid), a crop, Done. The row holds the
// strokes, the edited base the size reported, "edit_saved" the tools. In every file made for
// display or for others (both thumbnails, the drag and clipboard exports, and the sealed
// original and thumbnails of a shared row) Tesseract reads none of the secret words that it
// reads in the original, and the noise block does not correlate with the original's; of all the
// library's files only the original, the edited base (the picture under live redactions) and a
// sealed row's backup keep them.

#include "tests/App/FeedScreenTestSupport.h"
#include "tests/App/StoreEditsFakes.h"
#include "tests/Drawing/RenderTestSupport.h"

#include "Core/Json.h"
#include "Drawing/AnnotationEditorModel.h"
#include "Intelligence/VisionEngine.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Vision/TesseractVisionRecognizer.h"
#include "tessaly/Editor/AnnotationCanvas.h"
#include "tessaly/Editor/ScreenshotEditorView.h"
#include "tessaly/Editor/ScreenshotEditorWindow.h"
#include "tessaly/Export/ScreenshotPasteboardCopy.h"
#include "tessaly/Feed/FeedFileExport.h"
#include "tessaly/FileStore/EditedBaseFile.h"
#include "tessaly/UIKit/ConfirmationDialog.h"

#include <QDirIterator>
#include <QFont>
#include <QFontMetrics>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace tessaly::test {
namespace {

// The words the redactions hide, and one the picture shows openly.
const QStringList secretWords { QStringLiteral("PASSWORD"), QStringLiteral("hunter"),
    QStringLiteral("ACCOUNT"), QStringLiteral("55190") };
const QString openWord = QStringLiteral("Weekly");

// Where things lie in the fixture (top-left origin, normalised).
const QRectF noiseBlock(0.08, 0.58, 0.56, 0.28);
const QRectF dragBox(0.05, 0.40, 0.64, 0.50); // the second secret line and the noise block
const QRectF cropRect(0, 0, 0.8, 1); // the right fifth goes; the secrets stay in the picture

// A document: an open headline, a secret line the user taps, a secret line and a block of noise
// the user drags over. `tappedLine` receives the tapped line's box.
QImage secretDocument(int seed, QRectF *tappedLine)
{
    QImage image(1000, 700, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 247 - seed));
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(34);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    const auto line = [&](const QString &text, QPoint origin) {
        painter.drawText(origin, text);
        const QRect ink = metrics.tightBoundingRect(text).translated(origin);
        return QRectF(double(ink.x()) / image.width(), double(ink.y()) / image.height(),
            double(ink.width()) / image.width(), double(ink.height()) / image.height());
    };
    line(QStringLiteral("Weekly report draft"), QPoint(60, 80));
    *tappedLine = line(QStringLiteral("PASSWORD hunter2"), QPoint(60, 190));
    line(QStringLiteral("ACCOUNT 55190"), QPoint(80, 340));
    const QRect block(int(noiseBlock.x() * image.width()), int(noiseBlock.y() * image.height()),
        int(noiseBlock.width() * image.width()), int(noiseBlock.height() * image.height()));
    painter.drawImage(block.topLeft(), noiseImage(block.width(), block.height(), unsigned(seed + 3)));
    return image;
}

// A box of the original moved by the crop and put into the pixels of a picture of `size`.
QRect inPicture(const QRectF &box, QSize size, const QRectF &crop)
{
    const QRectF moved((box.x() - crop.x()) / crop.width(), (box.y() - crop.y()) / crop.height(),
        box.width() / crop.width(), box.height() / crop.height());
    return QRect(int(moved.x() * size.width()), int(moved.y() * size.height()),
        int(moved.width() * size.width()), int(moved.height() * size.height()));
}

class EditorRoundTripTest : public EditsTest {
protected:
    void SetUp() override
    {
        if (!TesseractVisionRecognizer::isAvailable())
            GTEST_SKIP() << "Tesseract's English data is not installed";
        EditsTest::SetUp();
        f->makeStore([this](ScreenshotStore::Services &services) { services.fileStore = fileStore.get(); });
        toasts = std::make_unique<ToastHUD>(f->clock, true);
        thumbnails = std::make_unique<ThumbnailCache>(f->clock, nullptr, uint64_t(8) << 30);
        editorSettings = std::make_unique<QSettings>(folder.filePath("editor.conf"), QSettings::IniFormat);
        ScreenshotEditorWindow::Dependencies deps;
        deps.store = f->store.get();
        deps.clock = &f->clock;
        deps.settings = editorSettings.get();
        deps.editorSettings = editorSettings.get();
        deps.track = [this](const QString &name, const QMap<QString, QString> &properties) {
            events.emplace_back(name, properties);
        };
        editor = std::make_unique<ScreenshotEditorWindow>(std::move(deps));
    }
    void TearDown() override
    {
        editor.reset();
        screen.reset();
        model.reset();
        QThreadPool::globalInstance()->waitForDone();
    }
    void openFeed(size_t expected)
    {
        f->store->startWindowObservation();
        ASSERT_TRUE(processEventsUntil([&] { return f->store->hasLoadedInitial(); }));
        FeedViewModel::Services services;
        services.notifications = &notifications;
        services.toasts = toasts.get();
        model = std::make_unique<FeedViewModel>(*f->store, *f->settings, services);
        ASSERT_TRUE(processEventsUntil([&] { return model->filtered().size() == expected; }));
        FeedScreenNeighbours neighbours;
        neighbours.toasts = toasts.get();
        neighbours.notifications = &notifications;
        neighbours.editor = editor.get();
        neighbours.revealPanel = [this] { ++panelReveals; };
        screen = std::make_unique<FeedScreen>(*model, *thumbnails, neighbours);
    }
    std::optional<Screenshot> inFeed(const QUuid &id) const
    {
        for (const Screenshot &shot : model->filtered()) {
            if (shot.id() == id)
                return shot;
        }
        return std::nullopt;
    }
    // A new row of the document, with the tapped line stored as recognised text (origin bottom
    // left), listed in the feed.
    Screenshot addDocument(int seed)
    {
        QRectF tapped;
        const Screenshot s = ingest(secretDocument(seed, &tapped));
        tappedLine = tapped;
        OCRLine line;
        line.text = QStringLiteral("PASSWORD hunter2");
        line.boundingBox
            = Rect { tapped.x(), 1 - tapped.y() - tapped.height(), tapped.width(), tapped.height() };
        const QString json
            = QString::fromUtf8(writeJson(JsonValue(JsonValue::Array { line.toJson() })).value());
        exec(QStringLiteral("UPDATE screenshot SET ocrLinesJSON = '%1', ocrIndexed = 1 WHERE id = ?")
                 .arg(json),
            s.id());
        return s;
    }
    // Opens the row's editor from the feed; its view once the stored line is a text region.
    ScreenshotEditorView *openEditor(const QUuid &id)
    {
        if (!processEventsUntil([&] { return inFeed(id).has_value(); }))
            return nullptr;
        [[maybe_unused]] auto editing = screen->editShot(*inFeed(id), false);
        if (!processEventsUntil([&] { return editor->view() && editor->shotID() == id; }))
            return nullptr;
        ScreenshotEditorView *view = editor->view();
        if (!processEventsUntil([&] {
                return view->model().textRegions().size() == 1 && view->canvas()
                    && view->canvas()->width() > 100;
            }))
            return nullptr;
        return view;
    }
    // The user's redactions: the tapped line, then a drag over the second line and the noise.
    void redact(ScreenshotEditorView &view, Stroke::RedactStyle style)
    {
        AnnotationEditorModel &edit = view.model();
        EXPECT_TRUE(edit.redactText(tappedLine.center()));
        edit.setTool(Stroke::Tool::redact);
        edit.setRedactStyle(style);
        drag(view.canvas(), dragBox.topLeft(), dragBox.bottomRight());
    }
    // A drag on the canvas from one normalized point to another.
    static void drag(AnnotationCanvas *canvas, QPointF from, QPointF to)
    {
        const auto at = [canvas](QPointF p) {
            return QPoint(int(p.x() * canvas->width()), int(p.y() * canvas->height()));
        };
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, at(from));
        for (int i = 1; i <= 6; ++i)
            QTest::mouseMove(canvas, at(from + (to - from) * (i / 6.0)));
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, at(to));
    }

    QString readText(const QImage &image) const { return ocr.recognizeTextNow(image).fullText; }
    QStringList secretsIn(const QString &text) const
    {
        QStringList found;
        for (const QString &word : secretWords) {
            if (text.contains(word, Qt::CaseInsensitive))
                found << word;
        }
        return found;
    }
    // The control: the original, where every secret word is read.
    void expectReadsTheSecrets(const QString &path)
    {
        const QString text = readText(QImage(path));
        EXPECT_EQ(secretsIn(text), secretWords) << path.toStdString() << ": " << text.toStdString();
    }
    // A file made for display or for others: no secret word is read, and its noise block has
    // nothing of the original's.
    void expectIrrecoverable(const QString &path, const QRectF &crop, bool readsOpenWord)
    {
        SCOPED_TRACE(path.toStdString());
        const QImage picture(path);
        ASSERT_FALSE(picture.isNull());
        const QString text = readText(picture);
        EXPECT_TRUE(secretsIn(text).isEmpty()) << text.toStdString();
        if (readsOpenWord) {
            EXPECT_TRUE(text.contains(openWord)) << "the picture's open text is read: " << text.toStdString();
        }
        const QRect box = inPicture(noiseBlock, picture.size(), crop).adjusted(2, 2, -2, -2);
        const QImage &original = originalPicture;
        const QImage reference = original.copy(inPicture(noiseBlock, original.size(), QRectF(0, 0, 1, 1)))
                                     .scaled(box.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double r = correlation(picture, box, reference, reference.rect());
        EXPECT_LT(std::abs(r), redactionCorrelationBound);
    }
    // Every image file below the library folder: those that may keep the secrets read them, all
    // others neither show them nor the noise.
    void expectOnlyKeepersShowTheSecrets(const QSet<QString> &keepers)
    {
        QDirIterator files(
            AppFileLocations::libraryDirectory(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int checked = 0;
        while (files.hasNext()) {
            const QString path = files.next();
            const QImage picture(path);
            if (picture.isNull())
                continue; // the database and its journals
            ++checked;
            SCOPED_TRACE(path.toStdString());
            const QStringList read = secretsIn(readText(picture));
            if (keepers.contains(path))
                EXPECT_FALSE(read.isEmpty());
            else
                EXPECT_TRUE(read.isEmpty()) << read.join(u' ').toStdString();
        }
        EXPECT_GE(checked, keepers.size());
    }

    QTemporaryDir folder;
    InProcessNotificationCenter notifications;
    std::unique_ptr<ToastHUD> toasts;
    std::unique_ptr<ThumbnailCache> thumbnails;
    std::unique_ptr<QSettings> editorSettings;
    std::unique_ptr<ScreenshotEditorWindow> editor;
    std::unique_ptr<FeedViewModel> model;
    std::unique_ptr<FeedScreen> screen;
    std::vector<std::pair<QString, QMap<QString, QString>>> events;
    int panelReveals = 0;
    QRectF tappedLine;
    QImage originalPicture; // read before any seal rewrites the file
    VisionEngine ocr { std::make_shared<TesseractVisionRecognizer>(), 1 };
};

TEST_F(
    EditorRoundTripTest, AnEditOpenedFromTheFeedIsSavedWithItsCropAndNoFileForDisplayOrOthersShowsTheSecrets)
{
    QSet<QString> keepers;
    for (const Stroke::RedactStyle style :
        { Stroke::RedactStyle::blur, Stroke::RedactStyle::pixelate, Stroke::RedactStyle::solid }) {
        SCOPED_TRACE(toString(style).toStdString());
        events.clear();
        const Screenshot s = addDocument(int(style) + 1);
        originalPicture = QImage(*s.originalPath);
        expectReadsTheSecrets(*s.originalPath);
        if (!model)
            openFeed(1);
        ScreenshotEditorView *view = openEditor(s.id());
        ASSERT_TRUE(view);
        AnnotationEditorModel &edit = view->model();

        edit.setTool(Stroke::Tool::pen);
        drag(view->canvas(), QPointF(0.82, 0.1), QPointF(0.95, 0.2));
        ASSERT_EQ(edit.strokes().size(), 1u);
        redact(*view, style);
        ASSERT_EQ(edit.strokes().size(), 3u);
        edit.setTool(Stroke::Tool::crop);
        edit.setPendingCrop(StrokePoint { cropRect.left(), cropRect.top(), 1 },
            StrokePoint { cropRect.right(), cropRect.bottom(), 1 });
        [[maybe_unused]] auto finishing = view->finishEditing();
        ASSERT_TRUE(processEventsUntil([&] { return !editor->window(); }, 30'000));

        // The new size reaches the row once the save is over.
        ASSERT_TRUE(processEventsUntil([&] { return row(s.id())->width == 800; }));
        const Screenshot saved = *row(s.id());
        ASSERT_TRUE(saved.annotations);
        EXPECT_EQ(saved.annotations->size(), 2u); // the two redactions stay live; the pen is burnt in
        const QString edited = EditedBaseFile::pathFor(*s.originalPath);
        ASSERT_TRUE(QFileInfo::exists(edited));
        EXPECT_EQ(QImage(edited).size(), QSize(800, 700));
        EXPECT_EQ(saved.width, 800);
        EXPECT_EQ(saved.height, 700);
        const auto editSaved = std::find_if(events.begin(), events.end(),
            [](const auto &event) { return event.first == QStringLiteral("edit_saved"); });
        ASSERT_NE(editSaved, events.end());
        EXPECT_EQ(editSaved->second.value(QStringLiteral("tools")), QStringLiteral("crop,pen,redact"));
        EXPECT_GT(panelReveals, 0);
        // The edited base keeps the pixels under its live redactions.
        expectReadsTheSecrets(edited);

        // Both thumbnails, of the cropped picture.
        for (const QString &display : { *saved.thumbnailPath, *saved.hiThumbPath }) {
            const QImage thumb(display);
            ASSERT_EQ(thumb.width() * 700, thumb.height() * 800) << display.toStdString();
            expectIrrecoverable(display, cropRect, display == *saved.hiThumbPath);
        }
        // The files the feed hands to other programs: the drag and batch copy export ...
        const FeedFileExport::BatchResult exported
            = wait(FeedFileExport::exportImageFiles({ saved }, &FeedFileExport::exportImageFile));
        ASSERT_EQ(exported.files.size(), 1u);
        expectIrrecoverable(exported.files.front(), cropRect, true);
        // ... and the clipboard's image, from the picture the preview shows.
        FakePasteboard pasteboard;
        ScreenshotPasteboardCopy copier(pasteboard);
        ASSERT_TRUE(
            wait(copier.copyScreenshotToPasteboard(AppFileLocations::displayImagePath(*saved.originalPath),
                *saved.annotations, false, QStringLiteral("Report"))));
        ASSERT_TRUE(pasteboard.current);
        const QList<QUrl> urls = pasteboard.current->urls();
        ASSERT_EQ(urls.size(), 1);
        expectIrrecoverable(urls.front().toLocalFile(), cropRect, true);
        const QString pasted = folder.filePath(QStringLiteral("pasted-%1.png").arg(int(style)));
        ASSERT_TRUE(
            QImage::fromData(pasteboard.current->data(QStringLiteral("image/png")), "PNG").save(pasted));
        expectIrrecoverable(pasted, cropRect, true);

        // Only the original and the edited base lie beside each other, no stray staged file.
        QStringList beside = QDir(QFileInfo(*s.originalPath).absolutePath())
                                 .entryList(QDir::Files | QDir::Hidden)
                                 .filter(QFileInfo(*s.originalPath).completeBaseName());
        beside.sort();
        QStringList expected { QFileInfo(*s.originalPath).fileName(), QFileInfo(edited).fileName() };
        expected.sort();
        EXPECT_EQ(beside.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
        keepers << *s.originalPath << edited;
    }

    // A shared row: Done asks first; once the seal is confirmed, the original and its thumbnails
    // carry the redactions for good, and only the backup keeps what they hid.
    const Screenshot shared = addDocument(7);
    originalPicture = QImage(*shared.originalPath);
    const QByteArray originalBytes = fileBytes(*shared.originalPath);
    exec(QStringLiteral("UPDATE screenshot SET sharedOut = 1 WHERE id = ?"), shared.id());
    ScreenshotEditorView *view = openEditor(shared.id());
    ASSERT_TRUE(view);
    redact(*view, Stroke::RedactStyle::pixelate);
    ASSERT_EQ(view->model().strokes().size(), 2u);
    [[maybe_unused]] auto finishing = view->finishEditing();
    ASSERT_TRUE(
        processEventsUntil([&] { return editor->coordinator() && editor->coordinator()->seal().dialog(); }));
    editor->coordinator()->seal().dialog()->destructiveButton()->click();
    ASSERT_TRUE(processEventsUntil([&] { return !editor->window(); }, 30'000));
    const QString backup = AppFileLocations::backupDirectory(shared.id()) + QStringLiteral("/original.png");
    ASSERT_TRUE(
        processEventsUntil([&] { return QFileInfo::exists(backup) && !row(shared.id())->annotations; }));
    const Screenshot sealed = *row(shared.id());
    EXPECT_EQ(fileBytes(backup), originalBytes);
    expectReadsTheSecrets(backup);
    for (const QString &display : { *sealed.originalPath, *sealed.thumbnailPath, *sealed.hiThumbPath })
        expectIrrecoverable(display, QRectF(0, 0, 1, 1), display != *sealed.thumbnailPath);
    keepers << backup;

    expectOnlyKeepersShowTheSecrets(keepers);
}

} // namespace
} // namespace tessaly::test
