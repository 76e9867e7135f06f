#include "tessaly/Settings/SettingsSidebar.h"

#include "tessaly/Settings/SettingsViewState.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tessaly {

namespace {

constexpr int tileSide = 20;
constexpr int symbolSide = 11;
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
    showTab(m_state.selectedTab());
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < m_tabs.size())
            m_state.setSelectedTab(m_tabs.at(row).tab);
    });
    connect(&m_state, &SettingsViewState::selectedTabChanged, this, &SettingsSidebar::showTab);
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, &SettingsSidebar::updateIcons);
}

QPixmap SettingsSidebar::iconTile(SymbolIcon icon, qreal devicePixelRatio)
{
    QPixmap tile(QSize(tileSide, tileSide) * devicePixelRatio);
    tile.setDevicePixelRatio(devicePixelRatio);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, tileSide, tileSide), 5, 5);
    painter.fillPath(shape, AppColor::accent());
    const QPixmap symbol = symbolIconTinted(icon, Qt::white, symbolSide, devicePixelRatio);
    const qreal offset = (tileSide - symbolSide) / 2.0;
    painter.drawPixmap(QPointF(offset, offset), symbol);
    return tile;
}

void SettingsSidebar::updateIcons()
{
    for (int row = 0; row < count() && row < m_tabs.size(); ++row)
        // Drawn for at least a 2x screen, so the window can move between screens without redrawing.
        item(row)->setIcon(QIcon(iconTile(m_tabs.at(row).icon, std::max<qreal>(2, devicePixelRatioF()))));
}

void SettingsSidebar::showTab(SettingsTab tab)
{
    for (int row = 0; row < m_tabs.size(); ++row)
        if (m_tabs.at(row).tab == tab && currentRow() != row)
            setCurrentRow(row);
}

} // namespace tessaly
