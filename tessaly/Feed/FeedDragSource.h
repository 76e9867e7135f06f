#pragma once

#include "VisionTypes/Screenshot.h"
#include "tessaly/DragOut/ScreenshotDragImage.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QDrag;
class QMimeData;
class QWidget;

namespace tessaly {

// What a drag from one row carries: the screenshots, and for a collapsed stack its cover (the
// top of the pile under the pointer).
struct FeedDrag {
    std::vector<Screenshot> shots;
    std::optional<QUuid> stackCoverID;
};

// How a drag ended: the action the receiver chose, and whether the drop landed on a window of
// this program.
struct FeedDropOutcome {
    Qt::DropAction action = Qt::IgnoreAction;
    bool intoOwnWindow = false;
};

// Drags screenshots out of the feed into other programs as PNG files.
//
// Watches the feed's viewport: a left press on the hovered row arms it; moving more than 4
// pixels from the press (a move of 4 or less is swallowed) asks the feed what the row carries.
// The files and drag images are prepared on a worker; the drag starts only if the button is
// still held by then. X11 has no file promises, so every file exists before the one QDrag
// offers them ("text/uri-list", plus "image/png" for a single screenshot).
class FeedDragSource : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The identity of the row (or the card of an opened stack) under a viewport point.
        std::function<std::optional<QUuid>(QPoint)> rowAt;
        std::function<FeedDrag(QUuid)> resolvePayload;
        // A drag is about to start (the press will not become a click).
        std::function<void()> dragBegan;
        // Files were dropped into another program.
        std::function<void()> droppedOut;
        // Runs the drag: QDrag::exec by default.
        std::function<FeedDropOutcome(QDrag &)> exec;
        // Whether the left button is still down: the application's view of it by default.
        std::function<bool()> isButtonHeld;
        // The row the pointer hovers, which alone a press arms: the feed's hovered row by default.
        std::function<std::optional<QUuid>()> hoveredRow;
    };

    // One prepared screenshot of a drag.
    struct Material {
        QUuid id;
        QString file;
        std::optional<DragImage> image;
    };

    static constexpr double dragThreshold = 4;
    static constexpr int pileStep = 4;

    FeedDragSource(QWidget *viewport, Hooks hooks);

    // Replaces how the drag runs and how the held button is read (tests, measurements).
    void setDragRunner(std::function<FeedDropOutcome(QDrag &)> exec, std::function<bool()> isButtonHeld)
    {
        m_hooks.exec = std::move(exec);
        m_hooks.isButtonHeld = std::move(isButtonHeld);
    }

    bool isArmed() const { return m_pressedRow.has_value(); }
    bool isPreparing() const { return m_preparing; }

    // The screenshots with a local file, each under its unique PNG name.
    static std::vector<std::pair<Screenshot, QString>> namedPayload(const std::vector<Screenshot> &shots);
    // Writes the files and makes the drag images (blocking; on a worker). Screenshots whose
    // file cannot be written are left out.
    static std::vector<Material> makeDragMaterials(
        const std::vector<std::pair<Screenshot, QString>> &named, std::optional<QUuid> stackCoverID);
    // The drag's data: the files' URLs, and the PNG bytes of a single file.
    static QMimeData *mimeData(const std::vector<Material> &materials);
    // The images in a pile, each `pileStep` right of and below the one before, the first on
    // top; a missing image keeps its 128 x 128 place empty. The hot spot is the first image's
    // centre.
    static std::pair<QPixmap, QPoint> pilePixmap(
        const std::vector<std::optional<DragImage>> &images, qreal scale);

    // Prepares and runs the drag of `drag`; also what a move past the threshold starts.
    QCoro::Task<> beginDrag(FeedDrag drag);

Q_SIGNALS:
    // The drag ended (dropped anywhere, or cancelled); for tests and measurements.
    void dragFinished(FeedDropOutcome outcome);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_viewport;
    Hooks m_hooks;
    std::optional<QUuid> m_pressedRow;
    QPointF m_pressGlobal;
    bool m_preparing = false;
};

} // namespace tessaly
