#pragma once

#include <QCheckBox>
#include <QWidget>

class QSettings;

namespace tessaly {

// The "Notifications" card: one switch per kind of notice the notifiers send (a screenshot from
// another computer, recognised codes and links, share invitations). Each starts from the stored
// value (on unless false was stored) and writes only its own key, only when the user changes it;
// the notifiers read the keys before every notice, so a change holds from the next one.
class NotificationSettingsToggles : public QWidget {
    Q_OBJECT
public:
    explicit NotificationSettingsToggles(QSettings &defaults, QWidget *parent = nullptr);

    QCheckBox *crossDeviceToggle() const { return m_crossDevice; }
    QCheckBox *detectedDataToggle() const { return m_detectedData; }
    QCheckBox *shareInviteToggle() const { return m_shareInvite; }

private:
    QCheckBox *addToggle(const QString &title, const char *key, const QString &objectName);

    QSettings &m_defaults;
    QCheckBox *m_crossDevice = nullptr;
    QCheckBox *m_detectedData = nullptr;
    QCheckBox *m_shareInvite = nullptr;
};

} // namespace tessaly
