#pragma once

#include "tessaly/UIKit/Coachmark.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QAbstractButton;

namespace tessaly {

class AppSettings;

// The card of one coachmark. A close-button coachmark gets the compact layout (title, close
// icon, optional message; 220 wide); a confirm-button one the centred layout (large title,
// optional message, the confirm button as the default button; 360 wide) on its own card fill.
// Its texts come from the coachmark's content function and follow the settings while shown.
class CoachmarkCard : public QWidget {
    Q_OBJECT
public:
    CoachmarkCard(Coachmark coachmark, AppSettings &settings, std::function<void()> onDismiss,
        QWidget *parent = nullptr);

    const Coachmark &coachmark() const { return m_coachmark; }
    QLabel *titleLabel() const { return m_title; }
    // Null when the content has no message.
    QLabel *messageLabel() const { return m_message; }
    // The close icon or the confirm button.
    QAbstractButton *dismissButton() const { return m_button; }

public Q_SLOTS:
    // Reads the content again.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildCompact();
    void buildConfirm();

    Coachmark m_coachmark;
    QPointer<AppSettings> m_settings;
    std::function<void()> m_onDismiss;
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QAbstractButton *m_button = nullptr;
};

} // namespace tessaly
