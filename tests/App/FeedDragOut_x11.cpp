// Screenshots dragged out of the feed on a real X server into another program: a second process
// of this executable takes the drops as any other program would (XDND) and prints what it got.

#include "FeedScreenTestSupport.h"
#include "PrivateRuntimeFolder.h"

#include "Persistence/AppFileLocations.h"
#include "tessaly/Feed/FeedDragSource.h"
#include "tests/App/DropReceiverSupport.h"
#include "tests/support/TessalyProcess.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace tessaly::test {
namespace {

// The receiving program: a window that takes one drop, prints it and ends.
class DropWindow : public QWidget {
public:
    DropWindow() { setAcceptDrops(true); }

protected:
    // Enter must be accepted, or Qt delivers neither the moves nor the drop to this window.
    void dragEnterEvent(QDragEnterEvent *event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        // The printed text is how the test learns of the drop: one local path per line after
        // --uris--, then the size of the image/png data, which is 0 when that format is absent,
        // then the format names. The Escape test recognises a cancelled drag by the missing
        // --uris-- line.
        std::fputs("--uris--\n", stdout);
        for (const QUrl &url : event->mimeData()->urls())
            std::fprintf(stdout, "%s\n", url.toLocalFile().toUtf8().constData());
        std::fprintf(
            stdout, "--png-- %lld\n", qlonglong(event->mimeData()->data(QStringLiteral("image/png")).size()));
        std::fprintf(stdout, "formats: %s\n", event->mimeData()->formats().join(u' ').toUtf8().constData());
        std::fflush(stdout);
        // Queued, so that dropEvent() returns first and Qt can report the outcome to the dragging
        // program before the event loop ends.
        QMetaObject::invokeMethod(
            qApp, [] { qApp->quit(); }, Qt::QueuedConnection);
    }
};

TEST(FeedDragReceiver, PrintsWhatIsDropped)
{
    if (!qEnvironmentVariableIsSet("TESSALY_DROP_RECEIVER"))
        GTEST_SKIP() << "run by FeedDragOut tests";
    DropWindow window;
    window.setWindowTitle(QStringLiteral("Drop Receiver"));
    window.resize(300, 300);
    // Where the test asks for it ("x,y"), else beside where the panel slides in.
    const QStringList at = qEnvironmentVariable("TESSALY_DROP_RECEIVER_AT").split(u',');
    window.move(at.size() == 2 ? QPoint(at[0].toInt(), at[1].toInt()) : QPoint(1300, 200));
    window.show();
    ASSERT_TRUE(processEventsUntil([&] { return window.isVisible() && window.windowHandle()->isExposed(); }));
    QCoreApplication::processEvents();
    // Read from the exposed window rather than taken from the requested place, because a window
    // manager may put the window elsewhere.
    const QPoint centre = window.mapToGlobal(window.rect().center());
    std::fprintf(stdout, "ready %d %d\n", centre.x(), centre.y());
    // Output into a pipe is block-buffered; without the flush the ready line could stay in the
    // buffer while exec() runs, and the waiting test would not see it.
    std::fflush(stdout);
    QCoreApplication::exec();
}

QString savePng(const QImage &image, const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    // A fatal ASSERT needs a void function, so a failed save is recorded here and the path is
    // still returned.
    EXPECT_TRUE(image.save(path, "png"));
    return path;
}

// The seed shifts all three channels, so pixel (0, 0) has the colour (seed, seed, seed). library()
// passes n * 40, that is 40 to 240 for its six rows, all different and below 256, and the
// redaction check recognises a picture by that pixel.
QImage stripes(int seed)
{
    QImage image(160, 100, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed) % 256, (y * 5 + seed) % 256, (x + y + seed) % 256));
    }
    return image;
}

class FeedDragOut : public ::testing::Test {
protected:
    void TearDown() override { fixture.reset(); }
    // Plain "Shot" (stored PNG), redacted "Shot", a view-only row, and a stack of three.
    std::vector<Screenshot> library()
    {
        std::vector<Screenshot> rows;
        // row() returns a pointer into rows. The six rows fit into the reserved eight, so no
        // push_back moves the elements while such a pointer is in use.
        rows.reserve(8);
        const QDateTime base = utc("2025-05-01 08:00:00.000");
        const auto row = [&](int n, int offsetSeconds, const QString &name) {
            Screenshot s = windowRow(950 + n);
            s.createdAt = base.addSecs(offsetSeconds);
            s.generatedName = name;
            // In the library's own folders: the store names its files there.
            QDir().mkpath(AppFileLocations::originalsDirectory());
            QDir().mkpath(AppFileLocations::thumbsDirectory());
            const QImage picture = stripes(n * 40);
            s.originalPath = savePng(
                picture, AppFileLocations::originalsDirectory(), QStringLiteral("out-%1.png").arg(n));
            s.thumbnailPath = savePng(picture.scaled(80, 50), AppFileLocations::thumbsDirectory(),
                QStringLiteral("out-%1.png").arg(n));
            rows.push_back(s);
            return &rows.back();
        };
        // An hour between these rows keeps them single, while the last three lie at 10800, 10805
        // and 10810 seconds, close enough to form a stack.
        row(1, 0, QStringLiteral("Shot"));
        row(2, 3600, QStringLiteral("Shot"));
        row(3, 7200, QStringLiteral("Private"))->isShared = true;
        // A stack of three; its first member redacted.
        Screenshot *redacted = row(4, 10800, QStringLiteral("Stack 0"));
        Stroke box(QUuid::createUuid(), { { 0.25, 0.25, 1 }, { 0.75, 0.75, 1 } }, CodableColor {}, 2,
            Stroke::Tool::redact);
        box.redactStyle = Stroke::RedactStyle::solid;
        redacted->annotations = std::vector<Stroke> { box };
        for (int m = 1; m < 3; ++m)
            row(4 + m, 10800 + 5 * m, QStringLiteral("Stack %1").arg(m));
        return rows;
    }
    void build()
    {
        fixture = std::make_unique<FeedScreenFixture>([](FeedScreenNeighbours &) {}, library(), 4);
        screen().resize(360, 700);
        screen().move(40, 40);
        ASSERT_TRUE(
            waitUntil([&] { return screen().windowHandle() && screen().windowHandle()->isExposed(); }));
        // Made after the fixture, because it listens to the drag source of that fixture's screen.
        // It collects signals for the whole test, so its users compare sizes before and after a
        // gesture.
        finished = std::make_unique<QSignalSpy>(screen().dragSource(), &FeedDragSource::dragFinished);
    }
    FeedScreen &screen() { return *fixture->screen; }
    // Gives the first match in feed order, so "Shot" means the older of the two. annotated must
    // match exactly: "Stack 0" is found only with true. Without a match the test is marked as
    // failed and gets the first row, which needs a feed that is not empty.
    const Screenshot &byName(const QString &name, bool annotated = false)
    {
        for (const Screenshot &s : fixture->model->filtered()) {
            if (s.generatedName == name && s.annotations.has_value() == annotated)
                return s;
        }
        ADD_FAILURE() << "no screenshot named " << name.toStdString();
        return fixture->model->filtered().front();
    }
    QPoint rowCentre(const QUuid &id)
    {
        const auto row = screen().feedModel()->rowOfScreenshot(id);
        EXPECT_TRUE(row.has_value());
        const QModelIndex index = screen().feedModel()->index(row.value_or(0));
        // visualRect() depends on the scroll offset, so the row is brought into view before its
        // place is read.
        fixture->view()->scrollTo(index);
        FeedFixture::settle();
        return fixture->view()->viewport()->mapToGlobal(fixture->view()->visualRect(index).center());
    }
    // Counts the toasts still in the model, so the number grows over a test. A drag adds one
    // however many files it carries: 1, 2 and 3 after the three drags of the first test.
    int droppedOutToasts()
    {
        int count = 0;
        for (const auto &item : fixture->toasts.model().items())
            count += item.kind == ToastKind::droppedOut();
        return count;
    }
    // Drags `id` onto a new receiver; what it printed.
    std::unique_ptr<Receiver> dragOut(
        const QUuid &id, const QStringList &finish = { QStringLiteral("mouseup"), QStringLiteral("1") })
    {
        auto receiver = std::make_unique<Receiver>();
        EXPECT_TRUE(receiver->waitReady()) << receiver->output.toStdString();
        // Earlier drags are in the spy too, so the count is taken before the gesture. dragFinished
        // also comes for a cancelled drag; callers that expect a drop check it themselves with
        // waitDrop().
        const qsizetype before = finished->size();
        std::unique_ptr<QProcess> tool(dragGesture(rowCentre(id), receiver->centre, finish));
        EXPECT_TRUE(waitUntil([&] { return finished->size() > before; })) << "no drag ended";
        // Destroying a QProcess kills a program that is still running, so the tool gets time to
        // finish its gesture.
        EXPECT_TRUE(waitUntil([&] { return tool->state() == QProcess::NotRunning; }));
        return receiver;
    }

    PrivateRuntimeFolder runtime;
    std::unique_ptr<FeedScreenFixture> fixture;
    std::unique_ptr<QSignalSpy> finished;
};

TEST_F(FeedDragOut, ARowASelectionAndAStackReachAnotherProgramAsPngFiles)
{
    build();
    // One row: its stored PNG, byte for byte, also as image/png.
    const Screenshot plain = byName(QStringLiteral("Shot"));
    auto one = dragOut(plain.id());
    ASSERT_TRUE(one->waitDrop()) << one->output.toStdString();
    ASSERT_EQ(one->files().size(), 1) << one->output.toStdString();
    EXPECT_EQ(QFileInfo(one->files()[0]).fileName(), QStringLiteral("Shot.png"));
    EXPECT_EQ(fileBytes(one->files()[0]), fileBytes(*plain.originalPath));
    EXPECT_EQ(one->pngSize(), fileBytes(*plain.originalPath).size());
    EXPECT_EQ(droppedOutToasts(), 1);

    // Two selected rows of one name: unique names, in feed order.
    std::vector<QUuid> pair;
    for (const Screenshot &s : fixture->model->filtered()) {
        if (s.generatedName == QStringLiteral("Shot"))
            pair.push_back(s.id());
    }
    ASSERT_EQ(pair.size(), 2u);
    // The drag starts on pair[1], yet the older pair[0] still comes first and keeps the plain
    // name, while pair[1] goes out as "Shot 2".
    fixture->model->setMultiSelectedIDs({ pair[0], pair[1] });
    fixture->model->recomputeSelectionState();
    auto two = dragOut(pair[1]);
    ASSERT_TRUE(two->waitDrop()) << two->output.toStdString();
    ASSERT_EQ(two->files().size(), 2) << two->output.toStdString();
    QStringList names;
    for (const QString &file : two->files())
        names << QFileInfo(file).fileName();
    EXPECT_EQ(names, (QStringList { QStringLiteral("Shot.png"), QStringLiteral("Shot 2.png") }));
    EXPECT_EQ(two->pngSize(), 0);
    EXPECT_EQ(droppedOutToasts(), 2);
    fixture->model->clearMultiSelection();

    // A collapsed stack: all three members, the redacted one flattened for good.
    std::optional<QUuid> cover;
    for (const GridDisplayItem &item : fixture->model->displayItems()) {
        if (item.isCluster())
            cover = item.clusterValue().coverScreenshot.id();
    }
    ASSERT_TRUE(cover) << "the three close captures formed no stack";
    auto three = dragOut(*cover);
    ASSERT_TRUE(three->waitDrop()) << three->output.toStdString();
    ASSERT_EQ(three->files().size(), 3) << three->output.toStdString();
    const Screenshot redacted = byName(QStringLiteral("Stack 0"), true);
    const QImage original(*redacted.originalPath);
    int checked = 0;
    for (const QString &file : three->files()) {
        EXPECT_TRUE(fileBytes(file).startsWith("\x89PNG")) << file.toStdString();
        if (fileBytes(file) == fileBytes(*redacted.originalPath))
            ADD_FAILURE() << "the redacted screenshot went out unredacted";
        const QImage out(file);
        // Picks out the redacted member: its corner pixel (160, 160, 160) lies outside the box and
        // stays as it was, while the other two have 200 and 240 there.
        if (out.size() != original.size() || out.pixel(0, 0) != original.pixel(0, 0))
            continue;
        // The member with the redacted one's picture: nothing under its box survived.
        int kept = 0;
        // The box corners are fractions of the picture, so on 160 by 100 pixels it runs from (40,
        // 25) to (120, 75). The sampled area stays at least five pixels inside it on each side,
        // which keeps the edges out of the count.
        for (int y = 30; y < 70; ++y) {
            for (int x = 45; x < 115; ++x)
                kept += out.pixel(x, y) == original.pixel(x, y);
        }
        EXPECT_EQ(kept, 0) << "pixels under the redaction reached the other program";
        ++checked;
    }
    // Without this the loop could pass by skipping every file.
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(droppedOutToasts(), 3);
}

TEST_F(FeedDragOut, EscapeDropsNothingAndAViewOnlyRowStartsNothing)
{
    build();
    // Escape is pressed with the mouse button still down, and the pause gives the cancel time to
    // be handled before the release, which would otherwise drop on the receiver.
    auto cancelled = dragOut(byName(QStringLiteral("Shot")).id(),
        { QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("sleep"), QStringLiteral("0.2"),
            QStringLiteral("mouseup"), QStringLiteral("1") });
    EXPECT_FALSE(cancelled->output.contains(QStringLiteral("--uris--"))) << cancelled->output.toStdString();
    EXPECT_EQ(droppedOutToasts(), 0);

    // The view-only row: the gesture ends (the viewport sees the release) without any drag.
    const qsizetype before = finished->size();
    int releases = 0;
    struct ReleaseCounter : QObject {
        int *count;
        explicit ReleaseCounter(int *c)
            : count(c)
        {
        }
        // Returning false passes each event on, so the counter watches without changing the
        // gesture. It is declared after releases and so is destroyed, and its filter removed,
        // before the variable it points to.
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonRelease)
                ++*count;
            return false;
        }
    } counter(&releases);
    fixture->view()->viewport()->installEventFilter(&counter);
    // The end point is 60 pixels from the start, well past Qt's default drag distance of 10, so
    // the short way is not what keeps a drag from starting.
    std::unique_ptr<QProcess> tool(dragGesture(rowCentre(byName(QStringLiteral("Private")).id()),
        rowCentre(byName(QStringLiteral("Private")).id()) + QPoint(60, 0),
        { QStringLiteral("mouseup"), QStringLiteral("1") }));
    ASSERT_TRUE(waitUntil([&] { return releases > 0; })) << "the release never came";
    // A drag still being prepared would not show in finished yet, so this is checked beside the
    // unchanged count.
    EXPECT_FALSE(screen().dragSource()->isPreparing());
    EXPECT_EQ(finished->size(), before);
    EXPECT_EQ(droppedOutToasts(), 0);
    waitUntil([&] { return tool->state() == QProcess::NotRunning; });
}

} // namespace
} // namespace tessaly::test
