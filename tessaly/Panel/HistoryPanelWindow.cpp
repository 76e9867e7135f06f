#include "tessaly/Panel/HistoryPanelWindow.h"

#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Panel/PanelTopBar.h"
#include "tessaly/Panel/PanelGeometry.h"
#include "tessaly/Panel/PanelSearchField.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>

namespace tessaly {

HistoryPanelWindow::HistoryPanelWindow(
    PanelTopBar *topBar, PanelSearchField *searchField, FeedScreen *feed, QWidget *parent)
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
    applyPalette();
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(topBar);
    layout->addWidget(searchField);
    // The panel's own search row stands in for the feed's.
    feed->searchField()->hide();
    feed->sourceFilter()->hide();
    feed->setVisibleSearchField(searchField->textField());
    // Find (Ctrl+F) anywhere in the panel goes to its search field.
    auto *find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, searchField,
        [searchField] { searchField->textField()->setFocus(Qt::ShortcutFocusReason); });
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

void HistoryPanelWindow::focusInEvent(QFocusEvent *event)
{
    event->accept();
}

void HistoryPanelWindow::focusOutEvent(QFocusEvent *event)
{
    event->accept();
}

void HistoryPanelWindow::enterEvent(QEnterEvent *event)
{
    if (onPointerEntered)
        onPointerEntered();
    QWidget::enterEvent(event);
}

void HistoryPanelWindow::leaveEvent(QEvent *event)
{
    if (onPointerLeft)
        onPointerLeft();
    QWidget::leaveEvent(event);
}

void HistoryPanelWindow::applyPalette()
{
    QPalette palette = QApplication::palette(this);
    palette.setColor(QPalette::Window, AppColor::background());
    // The panel looks the same whether or not it holds the keyboard, as a floating panel does.
    // This also spares a repaint of the whole feed when the panel becomes active, which would
    // otherwise land in the middle of its slide.
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto colorRole = QPalette::ColorRole(role);
        palette.setColor(QPalette::Inactive, colorRole, palette.color(QPalette::Active, colorRole));
    }
    setPalette(palette);
}

bool HistoryPanelWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        if (event->type() == QEvent::WindowActivate && onBecameKey)
            onBecameKey();
        // Not passed on to the widgets inside: each one whose palette differs between active and
        // inactive (the top bar, the buttons, the feed and its list, the scroll bars) would
        // repaint, and the window manager activates the panel in the middle of its slide, where
        // that repaint costs frames. The panel looks the same either way (see applyPalette()).
        return true;
    }
    if (event->type() == QEvent::ApplicationPaletteChange) {
        const bool result = QWidget::event(event);
        applyPalette();
        return result;
    }
    return QWidget::event(event);
}

} // namespace tessaly
