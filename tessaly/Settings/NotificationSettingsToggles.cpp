/*
 * Shows three notification switches, each tied to one key in the program's settings. Their state
 * is read once, when the widget is built, and a change is written back immediately, so there is no
 * separate save step. The settings object is held by reference and must outlive the widget.
 */
#include "tessaly/Settings/NotificationSettingsToggles.h"

#include "tessaly/Notifications/NotificationSettings.h"
#include "tessaly/Settings/SettingsText.h"

#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>

namespace tessaly {

NotificationSettingsToggles::NotificationSettingsToggles(QSettings &defaults, QWidget *parent)
    : QWidget(parent)
    , m_defaults(defaults)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_crossDevice = addToggle(tr("New screenshot from another device"), NotificationSettings::crossDeviceKey,
        QStringLiteral("crossDeviceNotificationsToggle"));
    m_detectedData = addToggle(tr("Recognized codes and links"), NotificationSettings::detectedDataKey,
        QStringLiteral("detectedDataNotificationsToggle"));
    m_shareInvite = addToggle(tr("Share invitations"), NotificationSettings::shareInviteKey,
        QStringLiteral("shareInviteNotificationsToggle"));
    column->addWidget(SettingsText::caption(tr("Notices go through your desktop\u2019s notification service, "
                                               "whose own settings can silence them too."),
        this));
}

// The handler keeps the key as a bare pointer, so its text must stay valid for as long as the box
// exists.
QCheckBox *NotificationSettingsToggles::addToggle(
    const QString &title, const char *key, const QString &objectName)
{
    auto *toggle = new QCheckBox(title, this);
    toggle->setObjectName(objectName);
    toggle->setAccessibleName(title);
    toggle->setChecked(NotificationSettings::toggle(m_defaults, key));
    // toggled fires for user changes only from here on: the initial value was set before.
    connect(toggle, &QCheckBox::toggled, this,
        [this, key](bool on) { m_defaults.setValue(QLatin1String(key), on); });
    // Uses the column the constructor has installed, which must exist before the first call;
    // switches appear in the order of the calls.
    layout()->addWidget(toggle);
    return toggle;
}

} // namespace tessaly
