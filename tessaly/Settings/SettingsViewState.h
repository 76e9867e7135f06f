#pragma once

#include "tessaly/Settings/SettingsTab.h"

#include <QObject>
#include <QString>

namespace tessaly {

// What the settings window remembers while it lives (closing keeps it): the tab shown, and the
// window-wide requests its cards make (the one alert). The window emits appeared() each time it
// comes on screen and disappeared() when it leaves, so that cards start their loading work with
// the window and end it with it. Main thread.
class SettingsViewState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    SettingsTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(SettingsTab tab);

    // The window's alert: title and message shown verbatim, one dismiss button.
    void showAlert(const QString &title, const QString &message);

Q_SIGNALS:
    void selectedTabChanged(tessaly::SettingsTab tab);
    void alertRequested(const QString &title, const QString &message);
    void appeared();
    // The watched folder was changed or importing from it stopped.
    void watchedFolderChanged();
    void disappeared();

private:
    SettingsTab m_selectedTab = SettingsTab::general;
};

} // namespace tessaly
