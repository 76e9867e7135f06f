#pragma once

#include "tessaly/Settings/SettingsTab.h"

#include <QListWidget>

namespace tessaly {

class SettingsViewState;

// The window's list of tabs, 215 wide: one row per tab (an icon tile in the accent colour and the
// title, at most two lines), always all six. Choosing a row selects its tab in the view state;
// the keyboard moves through the rows. Holds no state of its own.
class SettingsSidebar : public QListWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 215;

    SettingsSidebar(const QList<SettingsTabEntry> &tabs, SettingsViewState &state, QWidget *parent = nullptr);

private:
    void updateIcons();
    void showTab(SettingsTab tab);

    QList<SettingsTabEntry> m_tabs;
    SettingsViewState &m_state;
};

} // namespace tessaly
