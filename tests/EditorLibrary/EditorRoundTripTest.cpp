// An edit from the feed to the library and back, over a real store with image files: the editor
// opened from the feed in its real window, a pen stroke, a tapped text line redacted, the secret
// redacted by a drag (blur, pixelate, solid), a crop, Done. The row holds the strokes, the edited
// base the size reported, "edit_saved" the tools; the thumbnails never show the secret.

#include "tests/App/FeedScreenTestSupport.h"
#include "tests/App/StoreEditsFakes.h"

#include "Core/Json.h"
#include "Drawing/AnnotationEditorModel.h"
#include "tessaly/Editor/AnnotationCanvas.h"
#include "tessaly/Editor/ScreenshotEditorView.h"
#include "tessaly/Editor/ScreenshotEditorWindow.h"
#include "tessaly/FileStore/EditedBaseFile.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace tessaly::test {
namespace {

class EditorRoundTripTest : public EditsTest {
protected:
    void SetUp() override
    {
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
    // Stored recognised text: one line over the top band of the secret (origin bottom left).
    void giveTextLine(const QUuid &id)
    {
        OCRLine line;
        line.text = QStringLiteral("secret account 4471");
        line.boundingBox = Rect { 0.25, 1 - 0.3 - 0.05, 0.3, 0.05 };
        const QString json
            = QString::fromUtf8(writeJson(JsonValue(JsonValue::Array { line.toJson() })).value());
        exec(QStringLiteral("UPDATE screenshot SET ocrLinesJSON = '%1', ocrIndexed = 1 WHERE id = ?")
                 .arg(json),
            id);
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
};

TEST_F(EditorRoundTripTest, AnEditOpenedFromTheFeedIsSavedWithItsCropAndNoDisplayFileShowsTheSecret)
{
    for (const Stroke::RedactStyle style :
        { Stroke::RedactStyle::blur, Stroke::RedactStyle::pixelate, Stroke::RedactStyle::solid }) {
        SCOPED_TRACE(toString(style).toStdString());
        events.clear();
        const Screenshot s = ingest(secretImage(400, 300, int(style) + 1));
        giveTextLine(s.id());
        if (!model)
            openFeed(1);
        ASSERT_TRUE(processEventsUntil([&] { return inFeed(s.id()).has_value(); }));
        [[maybe_unused]] auto editing = screen->editShot(*inFeed(s.id()), false);
        ASSERT_TRUE(processEventsUntil([&] { return editor->view() && editor->shotID() == s.id(); }));
        ScreenshotEditorView *view = editor->view();
        AnnotationEditorModel &edit = view->model();
        ASSERT_TRUE(processEventsUntil([&] { return edit.textRegions().size() == 1; }));
        AnnotationCanvas *canvas = view->canvas();
        ASSERT_TRUE(canvas);
        ASSERT_TRUE(processEventsUntil([&] { return canvas->width() > 100; }));

        edit.setTool(Stroke::Tool::pen);
        drag(canvas, QPointF(0.7, 0.1), QPointF(0.9, 0.2));
        ASSERT_EQ(edit.strokes().size(), 1u);
        EXPECT_TRUE(edit.redactText(QPointF(0.4, 0.325))); // the tapped line
        edit.setTool(Stroke::Tool::redact);
        edit.setRedactStyle(style);
        drag(canvas, QPointF(0.24, 0.29), QPointF(0.56, 0.56));
        ASSERT_EQ(edit.strokes().size(), 3u);
        // Crop off the right fifth: the secret stays in the picture.
        edit.setTool(Stroke::Tool::crop);
        edit.setPendingCrop(StrokePoint { 0, 0, 1 }, StrokePoint { 0.8, 1, 1 });
        [[maybe_unused]] auto finishing = view->finishEditing();
        ASSERT_TRUE(processEventsUntil([&] { return !editor->window(); }, 30'000));

        // The new size reaches the row once the save is over.
        ASSERT_TRUE(processEventsUntil([&] { return row(s.id())->width == 320; }));
        const Screenshot saved = *row(s.id());
        ASSERT_TRUE(saved.annotations);
        EXPECT_EQ(saved.annotations->size(), 2u); // the two redactions stay live; the pen is burnt in
        const QString edited = EditedBaseFile::pathFor(*s.originalPath);
        ASSERT_TRUE(QFileInfo::exists(edited));
        EXPECT_EQ(QImage(edited).size(), QSize(320, 300));
        EXPECT_EQ(saved.width, 320);
        EXPECT_EQ(saved.height, 300);
        const auto editSaved = std::find_if(events.begin(), events.end(),
            [](const auto &event) { return event.first == QStringLiteral("edit_saved"); });
        ASSERT_NE(editSaved, events.end());
        EXPECT_EQ(editSaved->second.value(QStringLiteral("tools")), QStringLiteral("crop,pen,redact"));
        EXPECT_EQ(panelReveals > 0, true);
        // The secret moved with the crop: x' = x / 0.8.
        const QRectF box(secretBox.x() / 0.8, secretBox.y(), secretBox.width() / 0.8, secretBox.height());
        const RegionStats control = regionStats(QImage(edited), box);
        EXPECT_GT(control.deviation, 60); // the edited base keeps the pixels under live redactions
        for (const QString &display : { *saved.thumbnailPath, *saved.hiThumbPath }) {
            SCOPED_TRACE(display.toStdString());
            const QImage thumb(display);
            ASSERT_EQ(thumb.width() * 300, thumb.height() * 320);
            EXPECT_LT(regionStats(thumb, box).deviation, 20);
        }
        // Only the original, the edited base and no stray staged file lie beside each other.
        QStringList beside = QDir(QFileInfo(*s.originalPath).absolutePath())
                                 .entryList(QDir::Files | QDir::Hidden)
                                 .filter(QFileInfo(*s.originalPath).completeBaseName());
        beside.sort();
        QStringList expected { QFileInfo(*s.originalPath).fileName(), QFileInfo(edited).fileName() };
        expected.sort();
        EXPECT_EQ(beside.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
    }
}

} // namespace
} // namespace tessaly::test
