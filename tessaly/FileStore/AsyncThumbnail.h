#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tessaly {

class Clock;
class ThumbnailCache;

// Shows a screenshot's image in grid cells and list rows. It shows a cached image at once when
// the cache holds one, else its placeholder, and loads off the GUI thread: first the display
// thumbnail (or a fallback file) at the screen's pixels, then, where the screen can use more, a
// sharper image from the original. A change of the inputs that identify the image restarts the
// load; the image shown stays until a new one arrives.
class AsyncThumbnail : public QWidget {
    Q_OBJECT
public:
    enum class ContentMode { fit, fill };

    struct Inputs {
        std::optional<QString> path;
        double targetPointSize = 100;
        ContentMode contentMode = ContentMode::fill;
        std::optional<QString> fallbackPath;
        std::optional<QString> originalPath;
        std::optional<QDateTime> revision; // changed by the user of the view to force a new load
    };

    // What identifies one load; the point size counts as a whole number.
    struct TaskIdentity {
        std::optional<QString> path;
        std::optional<QString> fallbackPath;
        std::optional<QString> originalPath;
        std::optional<QDateTime> revision;
        int64_t targetPointSize = 0;
        friend bool operator==(const TaskIdentity &, const TaskIdentity &) = default;
    };

    // `placeholder` builds the widget shown while there is no image (ThumbnailPlaceholder when
    // empty). The cache and the clock must outlive the view.
    AsyncThumbnail(ThumbnailCache &cache, Clock &clock, Inputs inputs, QWidget *parent = nullptr,
        std::function<QWidget *(QWidget *)> placeholder = {});
    ~AsyncThumbnail() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }
    const QImage &image() const { return m_image; }
    bool isShowingPlaceholder() const;
    TaskIdentity taskIdentity() const;
    // The task of the load now running (or last run); await it to see its result applied.
    QCoro::Task<> &currentLoad() { return m_load; }

    // Called once per view when a primary thumbnail first arrives; by default it records the
    // launch phase "first_thumbnail" at the clock's time.
    std::function<void()> onFirstThumbnail;

    // min(1200, max(displayScale, 2) x points) and min(1200, 3 x points).
    static double baseSize(double displayScale, double pointSize);
    static double highSize(double pointSize);
    // Checks for the file after 0, 16, 24, 32 and 48 ms; false when cancelled or still absent.
    static QCoro::Task<bool> waitForFile(
        QString path, Clock &clock, std::shared_ptr<std::atomic<bool>> cancelled);

Q_SIGNALS:
    void imageChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    static QCoro::Task<> load(QPointer<AsyncThumbnail> self, TaskIdentity identity, double displayScale,
        std::shared_ptr<std::atomic<bool>> cancelled);
    void restartLoad();
    void cancelLoad();
    void setImage(QImage image);

    ThumbnailCache &m_cache;
    Clock &m_clock;
    Inputs m_inputs;
    QImage m_image;
    QWidget *m_placeholder = nullptr;
    std::optional<TaskIdentity> m_loadingIdentity;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    QCoro::Task<> m_load;
};

} // namespace tessaly
