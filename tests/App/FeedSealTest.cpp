// Sealing from the feed: an edit of a shared screenshot, and the share of an annotated one, burn
// the annotations into the image for good, so both ask first; the feed then shows the sealed
// image. Over a real library with image files.

#include "FeedScreenTestSupport.h"
#include "tests/App/StoreEditsFakes.h"

#include "tessaly/Feed/FeedThumbnailLoader.h"
#include "tessaly/UIKit/ConfirmationDialog.h"

#include <QPushButton>

namespace tessaly::test {
namespace {

using SaveResult = ScreenshotStore::AnnotationSaveResult;

class FeedSealTest : public EditsTest {
protected:
    void SetUp() override
    {
        EditsTest::SetUp();
        toasts = std::make_unique<ToastHUD>(f->clock, true);
        thumbnails = std::make_unique<ThumbnailCache>(f->clock, nullptr, uint64_t(8) << 30);
    }
    void TearDown() override
    {
        screen.reset();
        model.reset();
    }

    // The feed over the library as it is now.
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
        neighbours.quickLook = &quickLook;
        neighbours.editor = &editor;
        neighbours.revealPanel = [this] { ++panelReveals; };
        neighbours.shareShot = [this](const Screenshot &shot, QRect anchor) { shares.emplace_back(shot.id(), anchor); };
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
    // The image a feed card of `shot` shows once loaded; null when it shows none.
    QImage cardImage(FeedThumbnailLoader &loader, const Screenshot &shot)
    {
        QImage shown;
        EXPECT_TRUE(processEventsUntil([&] {
            const FeedThumbnailLoader::Lookup found = loader.lookup(shot, 200);
            shown = found.image;
            return found.state != FeedThumbnailLoader::State::loading;
        }));
        return shown;
    }

    InProcessNotificationCenter notifications;
    std::unique_ptr<ToastHUD> toasts;
    std::unique_ptr<ThumbnailCache> thumbnails;
    RecordingQuickLook quickLook;
    RecordingEditor editor;
    int panelReveals = 0;
    std::vector<std::pair<QUuid, QRect>> shares;
    std::unique_ptr<FeedViewModel> model;
    std::unique_ptr<FeedScreen> screen;
};

TEST_F(FeedSealTest, AnEditOfAScreenshotSharedWithTheUserIsSealedOnlyOnceConfirmedAndTheCardShowsTheSealedImage)
{
    const Screenshot s = ingest(secretImage());
    exec(QStringLiteral("UPDATE screenshot SET isShared = 1, sharedCanEdit = 1 WHERE id = ?"), s.id());
    const QByteArray untouched = digest(*s.originalPath);
    openFeed(1);
    const Screenshot shot = *inFeed(s.id());
    ASSERT_TRUE(shot.isShared);
    FeedThumbnailLoader loader(*thumbnails, f->clock);
    ASSERT_GT(regionStats(cardImage(loader, shot)).deviation, 60); // the secret, before the edit

    screen->editShot(shot, false);
    ASSERT_TRUE(processEventsUntil([&] { return editor.opened.size() == 1; }));
    int finished = 0;
    int abandoned = 0;
    const std::function<void()> finish = [&] {
        ++finished;
        editor.callbacks.onSaveFinished();
    };
    const std::function<void()> abandon = [&] { ++abandoned; };
    editor.callbacks.onSave({ redactionStroke(Stroke::RedactStyle::solid) }, false, std::nullopt, abandon, finish);

    // The question is asked in the editor, for a screenshot someone else shared; nothing is
    // written and the editor stays open.
    ASSERT_TRUE(processEventsUntil([&] { return editor.seals.size() == 1; }));
    EXPECT_EQ(editor.seals[0].kind, SealConfirmationKind::save);
    EXPECT_TRUE(editor.seals[0].isParticipant);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(digest(*s.originalPath), untouched);
    EXPECT_FALSE(row(s.id())->annotations);

    // Declining runs the editor's own way back and writes nothing.
    editor.seals[0].onCancel();
    EXPECT_EQ(abandoned, 1);
    EXPECT_EQ(finished, 0);

    // Confirming seals: the files carry the redaction, the row no strokes, the editor closes
    // with the saved toast and the panel comes back.
    editor.seals[0].onConfirm();
    ASSERT_TRUE(processEventsUntil([&] { return finished == 1; }));
    ASSERT_EQ(toasts->model().items().size(), 1u);
    EXPECT_EQ(toasts->model().items().back().kind, ToastKind::saved());
    EXPECT_EQ(panelReveals, 1);
    const RegionStats original = regionStats(QImage(*s.originalPath));
    EXPECT_LE(original.mean, 10);
    EXPECT_LE(original.deviation, 4);
    EXPECT_FALSE(row(s.id())->annotations);

    // The feed takes the sealed screenshot, and its card never shows the image from before.
    ASSERT_TRUE(runUntilAdvancing(*f, [&] {
        const auto now = inFeed(s.id());
        return now && now->contentRevision > shot.contentRevision;
    }));
    const Screenshot sealed = *inFeed(s.id());
    EXPECT_FALSE(sealed.annotations);
    const RegionStats card = regionStats(cardImage(loader, sealed));
    EXPECT_LE(card.mean, 10);
    EXPECT_LE(card.deviation, 4);
}

TEST_F(FeedSealTest, ASealTheStoreRefusesKeepsTheEditorOpenWithItsEditAndTheFailureToast)
{
    // Shared to view only: the preview lets the editor open, the store refuses the seal.
    const Screenshot s = ingest(secretImage());
    exec(QStringLiteral("UPDATE screenshot SET isShared = 1, sharedCanEdit = 0 WHERE id = ?"), s.id());
    const QByteArray untouched = digest(*s.originalPath);
    openFeed(1);
    const Screenshot shot = *inFeed(s.id());
    screen->editShot(shot, false);
    FeedFixture::settle();
    EXPECT_TRUE(editor.opened.empty()); // not from a row

    screen->editShot(shot, true);
    ASSERT_TRUE(processEventsUntil([&] { return editor.opened.size() == 1; }));
    int finished = 0;
    int abandoned = 0;
    editor.callbacks.onSave({ redactionStroke(Stroke::RedactStyle::solid) }, true, std::nullopt,
        [&] { ++abandoned; }, [&] { ++finished; });
    ASSERT_TRUE(processEventsUntil([&] { return toasts->model().items().size() == 1; }));
    EXPECT_EQ(toasts->model().items().back().kind, ToastKind::failed(QStringLiteral("Couldn't save the edit")));
    FeedFixture::settle();
    // The editor is not closed: it is told the save is over (it leaves its saving state and keeps
    // its strokes), so the user can try again.
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(abandoned, 1);
    EXPECT_EQ(panelReveals, 0);
    EXPECT_EQ(digest(*s.originalPath), untouched);
}

// Sharing: which screenshots ask before their annotations are burnt in.
struct ShareCase {
    const char *name;
    bool annotated;
    bool isShared;
    bool sharedOut;
    bool fromPreview;
    bool asks;
};

TEST_F(FeedSealTest, SharingAnAnnotatedScreenshotNotSharedYetAsksFirstOnTheFeedScreen)
{
    const Screenshot s = ingest(secretImage());
    openFeed(1);
    const ShareCase cases[] = {
        { "no annotations", false, false, false, false, false },
        { "annotated, not shared", true, false, false, false, true },
        { "annotated, not shared, from the preview", true, false, false, true, true },
        { "annotated, shared out", true, false, true, false, false },
        { "annotated, shared with the user", true, true, false, false, false },
    };
    const QRect anchor(10, 20, 30, 40);
    for (const ShareCase &c : cases) {
        SCOPED_TRACE(c.name);
        shares.clear();
        Screenshot shot = *inFeed(s.id());
        if (c.annotated)
            shot.annotations = std::vector<Stroke> { penStroke() };
        shot.isShared = c.isShared;
        shot.sharedOut = c.sharedOut;
        if (c.fromPreview) {
            screen->openPreview(shot, QRect(), true);
            quickLook.actions.share(shot, anchor);
        } else {
            screen->rowActions().shareShot(shot, anchor);
        }
        if (!c.asks) {
            EXPECT_FALSE(screen->pendingSeal().has_value());
            ASSERT_EQ(shares.size(), 1u);
            continue;
        }
        ASSERT_TRUE(screen->pendingSeal().has_value());
        EXPECT_EQ(screen->pendingSeal()->kind, SealConfirmationKind::share);
        EXPECT_FALSE(screen->pendingSeal()->isParticipant);
        EXPECT_TRUE(shares.empty());
        ASSERT_NE(screen->sealConfirmation()->dialog(), nullptr);

        // Cancelling leaves nothing behind; asked again and confirmed, the share starts.
        screen->sealConfirmation()->dialog()->cancelButton()->click();
        FeedFixture::settle();
        EXPECT_FALSE(screen->pendingSeal().has_value());
        EXPECT_TRUE(shares.empty());
        screen->rowActions().shareShot(shot, anchor);
        ASSERT_NE(screen->sealConfirmation()->dialog(), nullptr);
        screen->sealConfirmation()->dialog()->destructiveButton()->click();
        FeedFixture::settle();
        EXPECT_FALSE(screen->pendingSeal().has_value());
        ASSERT_EQ(shares.size(), 1u);
        EXPECT_EQ(shares[0], std::make_pair(s.id(), anchor));
    }
}

} // namespace
} // namespace tessaly::test
