/*
 * Fills the list from the tab entries and keeps its current row and the view state's selected tab
 * in step, in both directions. A chosen row is written to the state, and the state's change signal
 * comes back to showTab(). The round trip ends there because the row is already current. Row
 * numbers double as indexes into the tab list, so the two must keep the same order.
 */
#include "tessaly/Settings/SettingsSidebar.h"

#include "tessaly/Settings/SettingsPages.h"
#include "tessaly/Settings/SettingsViewState.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"

namespace tessaly {

namespace {

constexpr int tileSide = 20;
constexpr int symbolSide = 11;
// 22 for the content plus 5 above and below, so 32 in total.
constexpr int rowHeight = 22 + 2 * 5;

} // namespace

SettingsSidebar::SettingsSidebar(
    const QList<SettingsTabEntry> &tabs, SettingsViewState &state, QWidget *parent)
    : QListWidget(parent)
    , m_tabs(tabs)
    , m_state(state)
{
    setObjectName(QStringLiteral("settingsSidebar"));
    setAccessibleName(tr("Settings sections"));
    setFixedWidth(fixedWidth);
    setFrameShape(QFrame::NoFrame);
    setIconSize({ tileSide, tileSide });
    setSpacing(0);
    setWordWrap(true);
    setTextElideMode(Qt::ElideRight);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const SettingsTabEntry &entry : m_tabs) {
        auto *item = new QListWidgetItem(entry.title, this);
        item->setData(Qt::UserRole, entry.id);
        item->setData(Qt::AccessibleTextRole, entry.title);
        item->setSizeHint({ fixedWidth - 8, rowHeight });
    }
    updateIcons();
    // The stored tab is shown before the row signal is connected, so building the list writes
    // nothing to the state.
    showTab(m_state.selectedTab());
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when the list has no current item.
        if (row >= 0 && row < m_tabs.size())
            m_state.setSelectedTab(m_tabs.at(row).tab);
    });
    connect(&m_state, &SettingsViewState::selectedTabChanged, this, &SettingsSidebar::showTab);
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, &SettingsSidebar::updateIcons);
}

// The accent colour is drawn into each tile, so a change of colour scheme needs new pixmaps.
void SettingsSidebar::updateIcons()
{
    for (int row = 0; row < count() && row < m_tabs.size(); ++row)
        item(row)->setIcon(QIcon(SettingsPages::symbolTile(
            m_tabs.at(row).icon, tileSide, symbolSide, 5, AppColor::accent(), Qt::white)));
}

void SettingsSidebar::showTab(SettingsTab tab)
{
    for (int row = 0; row < m_tabs.size(); ++row)
        if (m_tabs.at(row).tab == tab && currentRow() != row)
            setCurrentRow(row);
}

} // namespace tessaly
