#pragma once

#include "Platform/ScreenCapture/ScreenCapture.h"
#include "tessaly/CaptureUI/CaptureTypes.h"
#include "tessaly/CaptureUI/RegionSelectionView.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;
class QWidget;

namespace tessaly {

class CaptureControlBar;
class CaptureOverlayModel;
class CaptureOverlayPanels;

// Puts the selection overlay over one display and hands the choice back: a region in points of
// that display (origin top-left), a window number, the full screen, or none when the user
// cancels. One overlay at a time: a second presentation ends the first with none and returns
// none itself. The overlay is a frameless full-screen window above everything that takes the
// keyboard, so Escape, Space and Return reach it. Main thread.
class RegionSelectionController : public QObject {
    Q_OBJECT
public:
    using Track = std::function<void(const QString &, const QMap<QString, QString> &)>;

    // The controller that is shown, or null.
    static RegionSelectionController *current();

    // `screen` is where the window goes (null: the primary screen); `display` gives the scale
    // and origin the windows and the still are measured in. With `panels`, the full-screen window
    // is borrowed from them and given back at the end; without (or once they are gone), the
    // overlay makes and deletes its own.
    static QCoro::Task<std::optional<CaptureSelection>> present(QScreen *screen, const CaptureDisplay &display,
        CaptureOverlayMode initialMode, bool showsToolbar, QImage still, std::vector<CaptureWindow> windows, Track track,
        std::weak_ptr<CaptureOverlayPanels> panels = {});

    // Ends an overlay whose presentation was abandoned: the window goes back or away.
    ~RegionSelectionController() override;

    QWidget *panel() const;
    RegionSelectionView *view() const { return m_view.data(); }
    CaptureControlBar *controlBar() const { return m_bar; }
    CaptureOverlayModel *model() const { return m_model.get(); }

    // The pickable windows as read after the overlay came up (front to back, in pixels of the
    // desktop): they replace the ones it was shown with.
    void updateWindows(std::vector<CaptureWindow> windows);

    void setMode(CaptureOverlayMode mode);
    void cancel(const QString &reason);
    // The screen went away: ends with none.
    void screenRemoved();
    // Screens were added, removed or changed: the overlay takes its screen's new frame and
    // scale, or ends with none when its screen is gone.
    void screenParametersChanged();

Q_SIGNALS:
    // The overlay has painted for the first time.
    void shown();
    void finished(std::optional<tessaly::CaptureSelection> selection);

private:
    RegionSelectionController() = default;
    void show(QScreen *screen, const CaptureDisplay &display, CaptureOverlayMode initialMode, bool showsToolbar,
        QImage still, std::vector<CaptureWindow> windows);
    void finish(std::optional<CaptureSelection> selection);
    void releasePanel();

    Track m_track;
    std::weak_ptr<CaptureOverlayPanels> m_panels;
    QPointer<QWidget> m_panel;
    QPointer<RegionSelectionView> m_view;
    CaptureControlBar *m_bar = nullptr;
    std::unique_ptr<CaptureOverlayModel> m_model;
    QPointer<QScreen> m_screen;
    bool m_finished = false;
    // The display the windows are measured against: its origin in pixels and its scale.
    QPoint m_displayOrigin;
    double m_displayScale = 1.0;
};

} // namespace tessaly
