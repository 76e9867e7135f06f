#pragma once

#include "VisionTypes/Screenshot.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

namespace tessaly {

class Clock;
class FeedThumbnailLoader;

// One proposal of the junk triage: a check mark, a small cropped thumbnail, the screenshot's name,
// capture date and the reason it is proposed. A click anywhere on the row (or Space while it has
// the focus) flips the selection through `onToggle`; the row keeps no selection of its own.
class JunkTriageRow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize thumbnailSize { 66, 48 };
    static constexpr double thumbnailPointSize = 110;

    JunkTriageRow(Screenshot shot, QString reason, bool isSelected, std::function<void()> onToggle,
        FeedThumbnailLoader &thumbnails, Clock &clock, QWidget *parent = nullptr);

    const Screenshot &shot() const { return m_shot; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QAbstractButton *checkButton() const { return m_check; }
    // Whether the thumbnail shows the "Preview unavailable" cover instead of an image.
    bool showsUnavailableCover() const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateAccessibility();

    Screenshot m_shot;
    bool m_selected = false;
    std::function<void()> m_onToggle;
    QAbstractButton *m_check = nullptr;
    QWidget *m_thumbnail = nullptr;
};

} // namespace tessaly
