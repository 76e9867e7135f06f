#pragma once

#include <QObject>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tessaly {

class ScrollingCaptureRunState;

// A second tray item, "Stop Scrolling Capture", present only while a scrolling capture runs;
// its one menu entry (and a click on it) finishes the current hint window, which ends the
// capture. Main thread.
class ScrollingCaptureStopItem : public QObject {
    Q_OBJECT
public:
    explicit ScrollingCaptureStopItem(ScrollingCaptureRunState &state, QObject *parent = nullptr);
    ~ScrollingCaptureStopItem() override;

    static QString title();
    bool isInserted() const;
    QAction *stopAction() const { return m_stop; }

private:
    void stop();
    void follow(bool running);

    ScrollingCaptureRunState &m_state;
    std::unique_ptr<QMenu> m_menu;
    QAction *m_stop = nullptr;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

} // namespace tessaly
