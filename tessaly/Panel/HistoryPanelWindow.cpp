#include "tessaly/Panel/HistoryPanelWindow.h"

#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Panel/MacPanelTopBar.h"
#include "tessaly/Panel/PanelGeometry.h"
#include "tessaly/Panel/PanelSearchField.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tessaly {

HistoryPanelWindow::HistoryPanelWindow(
    MacPanelTopBar *topBar, PanelSearchField *searchField, FeedScreen *feed, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_topBar(topBar)
    , m_searchField(searchField)
    , m_feed(feed)
{
    setObjectName(QStringLiteral("history"));
    setWindowTitle(tr("Tessaly History"));
    setAccessibleName(tr("Tessaly History"));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumWidth(int(PanelGeometry::panelWidth));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppColor::background());
    setPalette(palette);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(topBar);
    layout->addWidget(searchField);
    // The panel's own search row stands in for the feed's.
    feed->searchField()->hide();
    feed->sourceFilter()->hide();
    layout->addWidget(feed, 1);
}

void HistoryPanelWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && onEscape) {
        onEscape();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool HistoryPanelWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && onBecameKey)
        onBecameKey();
    return QWidget::event(event);
}

} // namespace tessaly
