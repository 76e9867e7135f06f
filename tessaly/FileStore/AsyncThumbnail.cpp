/*
 * Loads one image in up to two stages and paints it, with a placeholder child covering the widget
 * while there is no image. Showing the widget or changing its inputs compares the identity of the
 * last started load with the current one and restarts on a difference; hiding or destroying it
 * cancels. The load is a static coroutine that holds the widget only through a QPointer, checked
 * again after its waits before the widget is touched. Results pass through setImage(), which keeps
 * image, placeholder and signal in step.
 */
#include "tessaly/FileStore/AsyncThumbnail.h"

#include "Core/Clock.h"
#include "Persistence/AppFileLocations.h"
#include "Telemetry/LaunchTimingTracker.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/ThumbnailCache.h"
#include "tessaly/FileStore/ThumbnailPlaceholder.h"

#include <QFileInfo>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tessaly {

AsyncThumbnail::AsyncThumbnail(ThumbnailCache &cache, Clock &clock, Inputs inputs, QWidget *parent,
    std::function<QWidget *(QWidget *)> placeholder)
    : QWidget(parent)
    , m_cache(cache)
    , m_clock(clock)
    , m_inputs(std::move(inputs))
    , m_load([]() -> QCoro::Task<> { co_return; }())
{
    // The first thumbnail of the launch is a launch phase (reported once per process).
    onFirstThumbnail = [&clock] { LaunchTimingTracker::record(LaunchTimingPhase::firstThumbnail, clock.now()); };
    // The placeholder must exist before the setImage() call below, which switches its visibility
    // without a null check.
    m_placeholder = placeholder ? placeholder(this) : new ThumbnailPlaceholder(this);
    m_placeholder->setGeometry(rect());
    // A thumbnail loaded before shows in the first frame.
    setImage(m_cache.cachedImage(m_inputs.path, m_inputs.targetPointSize));
}

AsyncThumbnail::~AsyncThumbnail()
{
    // The load shares ownership of the flag, so it can still read it after the widget is gone and
    // stop polling for the file.
    cancelLoad();
}

double AsyncThumbnail::baseSize(double displayScale, double pointSize)
{
    // Scales below 2 count as 2: 100 points give 200 pixels at scale 1 and 300 at scale 3, while
    // 700 points stop at 1200.
    return std::min(1200.0, std::max(displayScale, 2.0) * pointSize);
}

double AsyncThumbnail::highSize(double pointSize)
{
    // Independent of the screen: 100 points give 300. The second stage runs only where this
    // exceeds baseSize(), so at scale 2 (200 against 300) but not at scale 3, nor from 600 points
    // up, where both are 1200.
    return std::min(1200.0, 3 * pointSize);
}

AsyncThumbnail::TaskIdentity AsyncThumbnail::taskIdentity() const
{
    // Truncation makes 100.2 and 100.9 points the same load, so fractional size changes do not
    // restart it. The content mode is left out because it affects painting alone.
    return { m_inputs.path, m_inputs.fallbackPath, m_inputs.originalPath, m_inputs.revision,
        int64_t(std::trunc(m_inputs.targetPointSize)) };
}

bool AsyncThumbnail::isShowingPlaceholder() const
{
    return m_image.isNull();
}

void AsyncThumbnail::setInputs(Inputs inputs)
{
    const bool modeChanged = inputs.contentMode != m_inputs.contentMode;
    m_inputs = std::move(inputs);
    if (modeChanged)
        update();
    // A hidden widget just stores the inputs; showEvent() starts the load later. An empty
    // m_loadingIdentity differs from every identity.
    if (isVisible() && m_loadingIdentity != taskIdentity())
        restartLoad();
}

void AsyncThumbnail::setImage(QImage image)
{
    m_image = std::move(image);
    m_placeholder->setVisible(m_image.isNull());
    update();
    Q_EMIT imageChanged();
}

void AsyncThumbnail::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The identity remains set after a load finishes, so a repeated show without a hide between
    // does not load again. hideEvent() clears it, so the next show does.
    if (m_loadingIdentity != taskIdentity())
        restartLoad();
}

void AsyncThumbnail::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    cancelLoad();
}

void AsyncThumbnail::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the placeholder, so it is resized by hand.
    m_placeholder->setGeometry(rect());
}

void AsyncThumbnail::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF imageSize = m_image.size();
    // A 200x100 image in a 100x100 widget is drawn at 100x50 with y = 25 for fit, and at 200x100
    // with x = -50 for fill, where the clip cuts the sides.
    QSizeF drawn = imageSize.scaled(size(),
        m_inputs.contentMode == ContentMode::fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    painter.setClipRect(rect());
    painter.drawImage(target, m_image);
}

void AsyncThumbnail::cancelLoad()
{
    // The flag is read only by waitForFile(); the image loads of the first stage run on and still
    // deliver.
    if (m_cancelled)
        m_cancelled->store(true);
    m_cancelled.reset();
    m_loadingIdentity.reset();
}

void AsyncThumbnail::restartLoad()
{
    cancelLoad();
    // Each load gets its own flag, so cancelling an older one cannot stop its successor.
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    m_loadingIdentity = taskIdentity();
    m_load = load(QPointer<AsyncThumbnail>(this), *m_loadingIdentity, devicePixelRatioF(), m_cancelled);
}

QCoro::Task<bool> AsyncThumbnail::waitForFile(
    QString path, Clock &clock, std::shared_ptr<std::atomic<bool>> cancelled)
{
    using namespace std::chrono_literals;
    // The delays add up: the checks start about 0, 16, 40, 72 and 120 ms in, plus the time the
    // checks themselves take.
    for (const std::chrono::milliseconds delay : { 0ms, 16ms, 24ms, 32ms, 48ms }) {
        if (delay > 0ms)
            co_await clock.sleep(delay);
        if (cancelled->load())
            co_return false;
        QFuture<bool> check
            = runDetached(TaskPriority::background, [path] { return QFileInfo::exists(path); });
        const bool exists = co_await check;
        if (exists)
            co_return true;
    }
    co_return false;
}

QCoro::Task<> AsyncThumbnail::load(QPointer<AsyncThumbnail> self, TaskIdentity identity, double displayScale,
    std::shared_ptr<std::atomic<bool>> cancelled)
{
    // These are taken before the first co_await, while the widget surely exists; afterwards self
    // may be null. The cache and clock references stay usable because both outlive the view.
    ThumbnailCache &cache = self->m_cache;
    Clock &clock = self->m_clock;
    const double pointSize = self->m_inputs.targetPointSize;
    const double base = baseSize(displayScale, pointSize);
    const double high = highSize(pointSize);

    // First stage: the primary file, else the fallback; a result still arriving after a
    // cancellation is shown.
    bool haveImage = false;
    if (identity.path) {
        auto primary = cache.image(*identity.path, TaskPriority::utility, base);
        QImage image = co_await primary;
        if (!self)
            co_return;
        if (!image.isNull()) {
            self->setImage(std::move(image));
            haveImage = true;
            if (self->onFirstThumbnail)
                self->onFirstThumbnail();
        }
    }
    // Without a fallback path, or when its load fails, the image is null and setImage() brings the
    // placeholder back, replacing a picture shown earlier.
    if (!haveImage) {
        QImage image;
        if (identity.fallbackPath) {
            auto fallback = cache.image(*identity.fallbackPath, TaskPriority::utility, base);
            image = co_await fallback;
        }
        if (!self)
            co_return;
        self->setImage(std::move(image));
    }

    // Second stage: a sharper image from the original where the screen can use more pixels.
    if (!identity.originalPath || !(high > base))
        co_return;
    const QString original = *identity.originalPath;
    QFuture<QString> locating = runDetached(
        TaskPriority::background, [original] { return AppFileLocations::displayImagePath(original); });
    const QString upgradePath = co_await locating;
    if (!self)
        co_return;
    auto wait = waitForFile(upgradePath, clock, cancelled);
    if (!co_await wait || !self)
        co_return;
    // The cache's own load: it keys the image by the file's version, read again when the file
    // was replaced meanwhile (a seal rewrites it under the same name), so an image from before
    // the replacement is never shown.
    auto upgrade = cache.image(upgradePath, TaskPriority::background, high);
    QImage upgraded = co_await upgrade;
    // A failed upgrade leaves the first stage's picture on screen.
    if (self && !upgraded.isNull())
        self->setImage(std::move(upgraded));
}

} // namespace tessaly
