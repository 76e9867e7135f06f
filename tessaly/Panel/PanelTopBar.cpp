/*
 * Builds a horizontal row of tool buttons and turns their clicks into calls on the std::function
 * members of m_actions. The constructor makes the widgets first, then the layout, and then lets
 * relayout(), setCaptureEnabled() and rebuildMenu() fill in order, dimming, tooltips and menu
 * items. Later changes go through those same methods, so the widgets are made once and merely
 * rearranged or relabelled. Shortcut texts and menu items are read afresh when needed, because the
 * values behind them can change while the bar exists.
 */
#include "tessaly/Panel/PanelTopBar.h"

#include "Telemetry/TelemetryService.h"
#include "tessaly/App/PanelChrome.h"
#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace tessaly {

PanelTopBar::PanelTopBar(
    PanelEdge edge, bool captureEnabled, AppSettings &settings, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_actions(std::move(actions))
    , m_edge(edge)
    , m_captureEnabled(captureEnabled)
{
    setObjectName(QStringLiteral("panelTopBar"));
    m_region = makeButton(QStringLiteral("captureRegionButton"), symbolIconImage(SymbolIcon::captureRegion),
        tr("Capture Region"));
    m_window = makeButton(
        QStringLiteral("captureWindowButton"), symbolIconImage(SymbolIcon::macwindow), tr("Capture Window"));
    m_full = makeButton(QStringLiteral("captureFullScreenButton"), symbolIconImage(SymbolIcon::captureFull),
        tr("Capture Full Screen"));
    m_close
        = makeButton(QStringLiteral("hidePanelButton"), symbolIconImage(SymbolIcon::close), tr("Hide Panel"));
    m_more
        = makeButton(QStringLiteral("moreMenuButton"), symbolIconImage(SymbolIcon::more), tr("More options"));
    // Set once here, since updateTooltips() does not touch this button: its text carries no
    // shortcut and does not depend on the capture state.
    m_more->setToolTip(tr("More options"));
    m_more->setPopupMode(QToolButton::InstantPopup);
    m_more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_menu = new QMenu(m_more);
    m_more->setMenu(m_menu);
    // Rebuilding just before the menu opens lets a feature switched on or off since the last
    // opening add or remove its item.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        rebuildMenu();
        track("more");
    });

    m_captureGroup = new QWidget(this);
    m_captureGroup->setObjectName(QStringLiteral("panelCaptureGroup"));
    m_captureGroup->setAccessibleName(tr("Capture"));
    auto *group = new QHBoxLayout(m_captureGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(0);
    // makeButton() parents the buttons to the bar. They move into the group so that one opacity
    // effect on the group dims all three together.
    for (QToolButton *button : { m_region, m_window, m_full }) {
        button->setParent(m_captureGroup);
        group->addWidget(button);
    }
    // The group takes ownership of the effect. It must be installed before setCaptureEnabled()
    // runs further down, which fetches it back with graphicsEffect() and dereferences the result
    // without a check.
    auto *opacity = new QGraphicsOpacityEffect(m_captureGroup);
    m_captureGroup->setGraphicsEffect(opacity);

    connect(m_region, &QToolButton::clicked, this, [this] {
        track("region");
        if (m_actions.onRegion)
            m_actions.onRegion();
    });
    connect(m_window, &QToolButton::clicked, this, [this] {
        track("window");
        if (m_actions.onWindow)
            m_actions.onWindow();
    });
    connect(m_full, &QToolButton::clicked, this, [this] {
        track("full");
        if (m_actions.onScreen)
            m_actions.onScreen();
    });
    // Unlike the capture buttons, closing is not reported through track(). The two callbacks are
    // tested separately, so the bookkeeping still runs when onClose is unset.
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_actions.onClose)
            m_actions.onClose();
        if (m_actions.registerPanelClose)
            m_actions.registerPanelClose();
    });
    connect(&m_settings, &AppSettings::panelHotKeyCodeChanged, this, &PanelTopBar::updateTooltips);

    // Passing this installs the row as the bar's layout. relayout() and rowOrder() cast layout()
    // back to QHBoxLayout, so the row has to exist before either is called and must keep that
    // type.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(0);
    relayout();
    setCaptureEnabled(captureEnabled);
    rebuildMenu();
}

QToolButton *PanelTopBar::makeButton(
    const QString &identifier, const QIcon &icon, const QString &accessibleName)
{
    auto *button = new QToolButton(this);
    button->setObjectName(identifier);
    button->setIcon(icon);
    button->setIconSize(QSize(glyphSize, glyphSize));
    button->setFixedSize(hitTarget, hitTarget);
    button->setAutoRaise(true);
    button->setAccessibleName(accessibleName);
    // Tab reaches the button, but a mouse click does not move keyboard focus to it.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Reads the order from the layout itself instead of from m_edge, so it reports what relayout()
// really placed. The two stretches are items without a widget and are skipped: five items give
// three widgets, for the left edge More, capture group, close.
QList<QWidget *> PanelTopBar::rowOrder() const
{
    QList<QWidget *> order;
    auto *row = static_cast<QHBoxLayout *>(layout());
    for (int i = 0; i < row->count(); ++i)
        if (QWidget *widget = row->itemAt(i)->widget())
            order.append(widget);
    return order;
}

// Empties the row and fills it again in the order for m_edge. takeAt() hands over the layout item,
// which has to be deleted here; deleting it leaves its widget alive, so the same buttons can be
// added again.
void PanelTopBar::relayout()
{
    auto *row = static_cast<QHBoxLayout *>(layout());
    while (QLayoutItem *item = row->takeAt(0))
        delete item;
    // The More menu sits on the screen-edge side, the close button towards the interior.
    QWidget *outer = m_edge == PanelEdge::left ? static_cast<QWidget *>(m_more) : m_close;
    QWidget *inner = m_edge == PanelEdge::left ? static_cast<QWidget *>(m_close) : m_more;
    row->addWidget(outer);
    row->addStretch(1);
    row->addWidget(m_captureGroup);
    // Equal stretches on both sides keep the capture group in the middle, as the two outer buttons
    // have the same fixed width.
    row->addStretch(1);
    row->addWidget(inner);
}

void PanelTopBar::setEdge(PanelEdge edge)
{
    if (m_edge == edge)
        return;
    m_edge = edge;
    relayout();
}

// Shows the state by opacity and tooltips alone. The buttons are not disabled, so a click on a
// dimmed one is still tracked and still reaches the owner's action, and the tooltip can explain
// what is lacking.
void PanelTopBar::setCaptureEnabled(bool enabled)
{
    m_captureEnabled = enabled;
    static_cast<QGraphicsOpacityEffect *>(m_captureGroup->graphicsEffect())->setOpacity(enabled ? 1.0 : 0.4);
    updateTooltips();
}

// Asks the owner for the digits on each call, so a changed shortcut shows up after the next
// refresh. A change of the panel hot key triggers one by itself; changed capture digits wait for
// the menu to open or for setCaptureEnabled().
void PanelTopBar::updateTooltips()
{
    const HotKeyConfig::CaptureDigits digits
        = m_actions.captureDigits ? m_actions.captureDigits() : HotKeyConfig::CaptureDigits { 3, 4, 5 };
    if (m_captureEnabled) {
        m_region->setToolTip(
            tr("Capture Region (") + HotKeyConfig::captureShortcutText(digits.region) + QLatin1Char(')'));
        m_window->setToolTip(tr("Capture Window"));
        m_full->setToolTip(tr("Capture Full Screen (") + HotKeyConfig::captureShortcutText(digits.fullScreen)
            + QLatin1Char(')'));
    } else {
        for (QToolButton *button : { m_region, m_window, m_full })
            button->setToolTip(tr("Screen Recording permission required"));
    }
    m_close->setToolTip(tr("Hide Panel (") + HotKeyConfig::panelShortcutText(m_settings) + QLatin1Char(')'));
}

// Also refreshes the tooltips, which is how opening the menu picks up new capture digits. clear()
// deletes the old actions because the menu owns them, so pointers to menu items must not be kept
// across a rebuild.
void PanelTopBar::rebuildMenu()
{
    updateTooltips();
    m_menu->clear();
    const auto add = [this](const QString &text, SymbolIcon icon, const QString &identifier,
                         const std::function<void()> &action) {
        QAction *item = m_menu->addAction(symbolIconImage(icon), text);
        item->setObjectName(identifier);
        // The callback is captured by value, so the item does not depend on the reference passed
        // to add. An unset callback leaves an item that does nothing when chosen.
        connect(item, &QAction::triggered, this, [action] {
            if (action)
                action();
        });
        return item;
    };
    add(tr("Open Trash"), SymbolIcon::trash, QStringLiteral("openTrashButton"), m_actions.onTrash);
    add(tr("Refresh"), SymbolIcon::refresh, QStringLiteral("refreshFeedButton"), m_actions.onRefresh);
    // Without a feature lookup the item is left out, the same as when the feature is off.
    if (m_actions.isFeatureEnabled && m_actions.isFeatureEnabled(QStringLiteral("scrolling_capture_enabled")))
        add(tr("Scrolling Capture"), SymbolIcon::scrollingCapture, QStringLiteral("scrollingCaptureButton"),
            m_actions.onScrollingCapture);
    add(tr("Settings…"), SymbolIcon::settingsGeneral, QString(), m_actions.onSettings);
    if (m_actions.onAbout)
        add(tr("About Tessaly"), SymbolIcon::settingsAbout, QString(), m_actions.onAbout);
    // No updater on this desktop: "Check for Updates…" is left out.
    add(tr("Quit Tessaly"), SymbolIcon::power, QString(), m_actions.onQuit);
}

void PanelTopBar::track(const char *button)
{
    TelemetryService::track(QStringLiteral("capture_strip_interacted"),
        { { QStringLiteral("button"), QString::fromLatin1(button) }, { QStringLiteral("source"), QStringLiteral("menubar") } });
}

} // namespace tessaly
