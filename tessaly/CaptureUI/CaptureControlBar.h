#pragma once

#include <QWidget>

#include <functional>

class QToolButton;

namespace tessaly {

class CaptureOverlayModel;

// The interactive capture's toolbar: Region, Window, Full Screen and Cancel, the current mode
// highlighted from the model. Every press goes to a callback. Main thread.
class CaptureControlBar : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onRegion;
        std::function<void()> onWindow;
        std::function<void()> onFullScreen;
        std::function<void()> onCancel;
    };

    CaptureControlBar(CaptureOverlayModel &model, Callbacks callbacks, QWidget *parent = nullptr);

    QToolButton *regionButton() const { return m_region; }
    QToolButton *windowButton() const { return m_window; }
    QToolButton *fullScreenButton() const { return m_fullScreen; }
    QToolButton *cancelButton() const { return m_cancel; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showMode();

    CaptureOverlayModel &m_model;
    Callbacks m_callbacks;
    QToolButton *m_region = nullptr;
    QToolButton *m_window = nullptr;
    QToolButton *m_fullScreen = nullptr;
    QToolButton *m_cancel = nullptr;
};

} // namespace tessaly
