/*
 * Passes tab choices and alert requests on as signals, staying silent when the chosen tab is
 * already selected.
 */
#include "tessaly/Settings/SettingsViewState.h"

namespace tessaly {

void SettingsViewState::setSelectedTab(SettingsTab tab)
{
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged(tab);
}

void SettingsViewState::showAlert(const QString &title, const QString &message)
{
    Q_EMIT alertRequested(title, message);
}

} // namespace tessaly
