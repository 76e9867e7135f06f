/*
 * Builds a FeedScreen wired to in-memory doubles so a test can drive it with real key and mouse
 * events and then read what it asked for. The fixture's constructor loads a library through the
 * base fixture, hands the screen its neighbours, shows it and pumps events until the expected rows
 * appear. Calls from the screen land in the doubles' public vectors and counters, while the
 * callbacks it passes them are kept so that a test can invoke them in the user's place.
 */
#pragma once

// The feed screen over the feed fixture, with a preview and an editor that record what the feed
// asks of them, and a generated library of stacks.

#include "FeedTestSupport.h"

#include "tessaly/Feed/FeedEditorWindow.h"
#include "tessaly/Feed/FeedListModel.h"
#include "tessaly/Feed/FeedQuickLook.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/FileStore/ThumbnailCache.h"

#include <QApplication>
#include <QListView>
#include <QTest>

namespace tessaly::test {

constexpr int stackCount = 66; // 198 screenshots: one window of the store
constexpr int perStack = 3;

// Stacks of three screenshots taken 5 s apart, the stacks 5 minutes apart; the first member of
// every twentieth stack mentions an invoice.
inline std::vector<Screenshot> generatedLibrary()
{
    std::vector<Screenshot> rows;
    const QDateTime base = utc("2025-03-01 08:00:00.000");
    int n = 0;
    for (int stack = 0; stack < stackCount; ++stack) {
        for (int member = 0; member < perStack; ++member) {
            Screenshot s = windowRow(++n);
            // Rows come out oldest first: stack 20, member 2 is row 63, taken 20 * 300 + 2 * 5 =
            // 6010 s after the base, at 09:40:10.
            s.createdAt = base.addSecs(stack * 300 + member * 5);
            // Holds for stacks 0, 20, 40 and 60, so four rows carry the invoice text, numbered by
            // stack rather than by row.
            if (member == 0 && stack % 20 == 0) {
                s.ocrText = QStringLiteral("invoice number %1").arg(stack);
                s.ocrIndexed = true;
            }
            rows.push_back(s);
        }
    }
    return rows;
}

// The preview, recording what the feed asks of it; the user's close runs the close hook.
class RecordingQuickLook : public FeedQuickLook {
public:
    bool isShown() const override { return shown; }
    void present(const Screenshot &screenshot, std::optional<QRect> anchor, FeedQuickLookActions given) override
    {
        shown = true;
        presented.push_back(screenshot.id());
        anchors.push_back(anchor);
        // Only the latest set of actions is kept, whereas the vectors grow with each call.
        actions = std::move(given);
    }
    void refresh(const Screenshot &screenshot) override { refreshed.push_back(screenshot); }
    void showOriginal(const Screenshot &screenshot, const QString &originalPath) override
    {
        originals.emplace_back(screenshot.id(), originalPath);
    }
    // Leaves the close hook alone, so a test can tell a close made by the screen from one made by
    // the user.
    void closeByProgram() override
    {
        shown = false;
        ++programCloses;
    }
    void setCloseHook(std::function<void()> hook) override { closeHook = std::move(hook); }
    void userCloses()
    {
        // Cleared before the hook runs, so code in the hook that asks isShown() already gets
        // false.
        shown = false;
        if (closeHook)
            closeHook();
    }

    bool shown = false;
    std::vector<QUuid> presented;
    std::vector<std::optional<QRect>> anchors;
    std::vector<Screenshot> refreshed;
    std::vector<std::pair<QUuid, QString>> originals;
    int programCloses = 0;
    FeedQuickLookActions actions;
    std::function<void()> closeHook;
};

// The editor's window, recording what it was opened on and what it was asked.
class RecordingEditor : public FeedEditorWindow {
public:
    void open(const Screenshot &screenshot, const QImage &base, FeedEditorCallbacks given) override
    {
        opened.push_back(screenshot.id());
        bases.push_back(base.size());
        callbacks = std::move(given);
    }
    bool presentSeal(PendingSealConfirmation seal) override
    {
        // The seal is moved in and stays owned here until the test takes it or the editor is
        // destroyed.
        seals.push_back(std::move(seal));
        return true;
    }

    std::vector<QUuid> opened;
    std::vector<QSize> bases;
    std::vector<PendingSealConfirmation> seals;
    FeedEditorCallbacks callbacks;
};

class FeedScreenFixture : public FeedFixture {
public:
    // The rows argument is not derived from the library: a test passing its own library must also
    // pass the row count it expects, since the default waits for 66, one row per stack.
    explicit FeedScreenFixture(std::function<void(FeedScreenNeighbours &)> customise = {},
        std::vector<Screenshot> library = generatedLibrary(), int rows = stackCount)
        : thumbnails(clock, nullptr, uint64_t(8) << 30)
    {
        start(library, library.size() == generatedLibrary().size() ? size_t(stackCount * perStack) : library.size());
        FeedScreenNeighbours neighbours;
        neighbours.toasts = &toasts;
        neighbours.notifications = &notifications;
        // Runs before the three assignments below, so it can replace the toasts or notifications
        // but not the recording doubles or the reveal counter.
        if (customise)
            customise(neighbours);
        neighbours.quickLook = &quickLook;
        neighbours.editor = &editor;
        neighbours.revealPanel = [this] { ++panelReveals; };
        screen = std::make_unique<FeedScreen>(*model, thumbnails, neighbours);
        screen->resize(360, 720);
        screen->show();
        QApplication::setActiveWindow(screen.get());
        screen->feedView()->setFocus();
        // A timeout here records a test failure without stopping, so the test body still runs.
        EXPECT_TRUE(test::processEventsUntil([&] { return screen->feedModel()->rowCount() == rows; }));
    }
    // Destroys the screen while the doubles, the cache and the base's model it was given still
    // exist.
    ~FeedScreenFixture() { screen.reset(); }

    QListView *view() const { return screen->feedView(); }
    void key(QWidget *target, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(target, k, modifiers);
    }
    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QModelIndex index = screen->feedModel()->index(row);
        // Scrolling comes first because visualRect() is in viewport coordinates, and a row out of
        // view would put the click outside the viewport.
        view()->scrollTo(index);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, modifiers, view()->visualRect(index).center());
    }

    RecordingQuickLook quickLook;
    std::vector<QUuid> &previews = quickLook.presented;
    RecordingEditor editor;
    int panelReveals = 0;
    ThumbnailCache thumbnails;
    std::unique_ptr<FeedScreen> screen;
};

} // namespace tessaly::test
