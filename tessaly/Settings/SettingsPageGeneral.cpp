#include "tessaly/Settings/SettingsPages.h"

#include "tessaly/App/AppSettings.h"
#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/Settings/PanelEdgePicker.h"
#include "tessaly/Settings/SettingsCard.h"
#include "tessaly/Settings/SettingsContext.h"
#include "tessaly/Settings/SettingsText.h"
#include "tessaly/Settings/SettingsToggleRow.h"
#include "tessaly/Settings/ShortcutRowBinding.h"

#include <QCoreApplication>
#include <QLabel>

#include <memory>

namespace tessaly {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SettingsPages", text);
}

QWidget *startupCard(SettingsContext &context)
{
    auto *card = new SettingsCard(tr("Startup"));
    card->setObjectName(QStringLiteral("settingsCard.startup"));
    // The first value is the one the last welcome page offered, which follows a remote flag: the
    // caption names that default rather than claiming one the switch may not show.
    const bool onByDefault = context.isFeatureEnabled
        && context.isFeatureEnabled(QStringLiteral("open_at_login_default_enabled"));
    const QString detail = onByDefault
        ? tr("On by default. Tessaly launches at startup and stays in the system tray, ready for %1.")
        : tr("Off by default. Turn on to launch Tessaly at startup in the system tray, ready for %1.");
    auto *row = new SettingsToggleRow(
        { tr("Open Tessaly at login"), detail.arg(HotKeyConfig::panelShortcutText(*context.settings)),
            tr("Open Tessaly automatically when you log in"), QStringLiteral("openAtLoginToggle") });
    AppSettings *settings = context.settings;
    // A login item the desktop refuses flips the setting back, which comes here once more with
    // the restored value: the switch then shows what the desktop really has.
    bindToggle(*row, *settings,
        { &AppSettings::openAtLogin, &AppSettings::setOpenAtLogin, &AppSettings::openAtLoginChanged },
        [context, settings, reverting = std::make_shared<bool>(false)](bool on) {
            trackSettingChanged(context, QStringLiteral("open_at_login"), on);
            if (!context.setOpenAtLogin || context.setOpenAtLogin(on) || *reverting)
                return;
            // A desktop that refuses both ways (an autostart folder nobody may write) would
            // otherwise flip the switch back and forth for ever: the flip-back is not undone.
            *reverting = true;
            settings->setOpenAtLogin(!on);
            *reverting = false;
        });
    card->addRow(row);
    return card;
}

QWidget *panelCard(SettingsContext &context)
{
    auto *card = new SettingsCard(tr("Panel"));
    card->setObjectName(QStringLiteral("settingsCard.panel"));
    AppSettings *settings = context.settings;
    ShortcutSettingRow *shortcut = makeShortcutRow(context, ShortcutDigits::Shortcut::panel,
        SymbolIcon::sidebar, tr("Show or hide the panel"),
        tr("Slides your history out from the panel's screen edge. Also the tray icon and the edge handle."),
        context.registerPanelHotKey);
    shortcut->setObjectName(QStringLiteral("panelShortcutRow"));
    card->addRow(shortcut);

    auto *inCaptures = new SettingsToggleRow({ tr("Show Tessaly panel in screenshots & screen recordings"),
        tr("Off by default. Turn on to show the panel in captures and recordings."),
        tr("Show the history panel in screenshots and screen recordings"),
        QStringLiteral("panelVisibleInCapturesToggle") });
    // Captures read the setting each time they hide the program's windows, so nothing else moves.
    bindToggle(*inCaptures, *settings,
        { &AppSettings::panelVisibleInCaptures, &AppSettings::setPanelVisibleInCaptures,
            &AppSettings::panelVisibleInCapturesChanged },
        [context](
            bool on) { trackSettingChanged(context, QStringLiteral("panel_visible_in_captures"), on); });
    card->addRow(inCaptures);

    auto *hotSide = new SettingsToggleRow({ tr("Trigger panel on the panel's screen edge (Hot Side)"),
        tr("On by default. Hover the mouse at the panel's screen edge to open it, and leave to auto-hide "
           "after 3 "
           "seconds."),
        tr("Hover mouse at the screen edge to reveal the history panel"), QStringLiteral("hotSideToggle") });
    // The hot zone consults the setting on each entry and follows its changes itself.
    bindToggle(*hotSide, *settings,
        { &AppSettings::hotSideEnabled, &AppSettings::setHotSideEnabled,
            &AppSettings::hotSideEnabledChanged },
        [context](bool on) { trackSettingChanged(context, QStringLiteral("hot_side_enabled"), on); });
    card->addRow(hotSide);

    // The panel, its handle and the hot zone move with the setting's change.
    auto *edge
        = new PanelEdgePicker(settings->panelEdge(), [settings](PanelEdge e) { settings->setPanelEdge(e); });
    QObject::connect(settings, &AppSettings::panelEdgeChanged, edge, [edge, context](PanelEdge e) {
        edge->setSelection(e);
        trackSettingChanged(context, QStringLiteral("panel_edge"),
            e == PanelEdge::left ? QStringLiteral("left") : QStringLiteral("right"));
    });
    card->addRow(edge);

    // Under a compositor that places every window itself there is no screen edge to hover at or
    // to dock on: both choices stay as they are, greyed, with the reason beside them.
    if (!context.windowPositionsGranted) {
        hotSide->setEnabled(false);
        edge->setEnabled(false);
        QLabel *reason
            = SettingsText::caption(tr("On Wayland the desktop does not let apps place windows at the "
                                       "screen edge, so the Hot Side and the edge handle are off and "
                                       "the panel opens as a normal window."));
        reason->setObjectName(QStringLiteral("windowPlacementNote"));
        card->addRow(reason);
    }
    return card;
}

} // namespace

QWidget *SettingsPages::general(SettingsContext &context)
{
    if (!context.settings)
        return column({});
    return column({ startupCard(context), panelCard(context) });
}

} // namespace tessaly
