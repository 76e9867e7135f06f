/*
 * Drives the tray icon: installs the view, keeps its texts and menu current, and routes clicks and
 * menu choices to the action hooks. If there is no tray yet, setupStatusItem() schedules another
 * try through the clock, while the upload count and activity line wait in members. The menu is
 * rebuilt whenever it is about to show, so flags and digits are read afresh.
 */
#include "tessaly/Shell/StatusItemController.h"

#include "Core/Logging.h"
#include "tessaly/Shell/StatusItemView.h"

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcStatusItem, "statusitem")

StatusItemController::StatusItemController(
    StatusItemView &view, Clock &clock, Actions actions, Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_clock(clock)
    , m_actions(std::move(actions))
    , m_inputs(std::move(inputs))
{
    connect(&m_view, &StatusItemView::clicked, this, &StatusItemController::statusButtonClicked);
    connect(&m_view, &StatusItemView::menuAboutToShow, this, [this] {
        m_view.setMenu(menuEntries());
        qCInfo(lcStatusItem) << "status menu: opened";
    });
    connect(&m_view, &StatusItemView::triggered, this, &StatusItemController::perform);
}

void StatusItemController::setupStatusItem()
{
    if (m_view.isInstalled())
        return;
    if (!m_view.canInstall()) {
        // A retry already waiting covers this call, so repeated calls add neither a second timer
        // nor a second warning.
        if (m_retry.isPending())
            return;
        qCWarning(lcStatusItem) << "setupStatusItem: no system tray yet — scheduling retry";
        m_retry = m_clock.scheduleAfter(retryInterval, this, [this] { setupStatusItem(); });
        return;
    }
    m_view.install();
    // Has to follow install(), because updateStatusItem() returns early on a view that is not
    // installed. This applies what was stored before.
    updateStatusItem(m_pendingUploads);
    m_view.setMenu(menuEntries());
    qCInfo(lcStatusItem) << "setupStatusItem: status item installed";
    // Emitted last, so listeners find the texts and the menu in place.
    Q_EMIT installed();
}

void StatusItemController::updateStatusItem(qint64 pendingUploads)
{
    // Stored before the early return, so a count that arrives ahead of the tray is kept.
    m_pendingUploads = pendingUploads;
    if (!m_view.isInstalled())
        return;
    const bool cloud = m_inputs.cloudConfigured && m_inputs.cloudConfigured();
    // Without a configured cloud, 5 pending uploads are presented as 0, while m_pendingUploads
    // still holds 5 for a later update.
    StatusMenu::Texts texts = StatusMenu::texts(cloud ? pendingUploads : 0);
    if (!m_activityLine.isEmpty()) {
        texts.toolTip = m_activityLine;
        texts.accessibleName = tr("Tessaly, %1").arg(m_activityLine);
    }
    m_view.setTexts(texts);
}

void StatusItemController::setActivityLine(const QString &line)
{
    if (line == m_activityLine)
        return;
    m_activityLine = line;
    // Passes the stored count again, so only the line changes; an empty line brings the upload
    // texts back.
    updateStatusItem(m_pendingUploads);
}

QList<StatusMenuEntry> StatusItemController::menuEntries() const
{
    const auto flag = [this](const char *name) {
        return m_inputs.isFeatureEnabled && m_inputs.isFeatureEnabled(QLatin1String(name));
    };
    StatusMenu::Inputs inputs;
    inputs.digits = m_inputs.captureDigits ? m_inputs.captureDigits() : HotKeyConfig::CaptureDigits { 6, 7, 8 };
    inputs.scrollingCaptureEnabled = flag("scrolling_capture_enabled");
    inputs.showSystemShortcuts = flag("show_system_shortcuts");
    inputs.junkTriageEnabled = flag("junk_triage_enabled");
    inputs.screenRecordingGranted = m_inputs.screenRecordingGranted;
    return StatusMenu::build(inputs);
}

void StatusItemController::statusButtonClicked()
{
    // An unset isPanelShown counts as hidden, so the click then presents the panel.
    if (m_actions.isPanelShown && m_actions.isPanelShown()) {
        if (m_actions.hidePanel)
            m_actions.hidePanel();
        return;
    }
    if (m_actions.presentHistoryPanel)
        m_actions.presentHistoryPanel(true);
}

void StatusItemController::perform(StatusMenuAction action)
{
    // Capture actions are settled here and do not reach the switch, even when performCapture is
    // unset.
    if (const auto capture = StatusMenu::captureRequest(action)) {
        if (m_actions.performCapture)
            m_actions.performCapture(capture->first, capture->second);
        return;
    }
    const auto call = [](const std::function<void()> &f) {
        if (f)
            f();
    };
    switch (action) {
    case StatusMenuAction::showShortcutsTutorial:
        call(m_actions.showShortcutsTutorial);
        break;
    case StatusMenuAction::openFromMenu:
        if (m_actions.presentHistoryPanel)
            m_actions.presentHistoryPanel(false);
        break;
    case StatusMenuAction::openTrashMenu:
        call(m_actions.openTrash);
        break;
    case StatusMenuAction::openPrivateMenu:
        call(m_actions.openPrivate);
        break;
    case StatusMenuAction::openJunkTriage:
        call(m_actions.openJunkTriage);
        break;
    case StatusMenuAction::exportLibrary:
        call(m_actions.exportLibrary);
        break;
    case StatusMenuAction::openSettings:
        call(m_actions.openSettings);
        break;
    case StatusMenuAction::openHelp:
        call(m_actions.openHelp);
        break;
    case StatusMenuAction::quit:
        call(m_actions.quit);
        break;
    // An action with neither a capture request nor a case above is ignored.
    default:
        break;
    }
}

} // namespace tessaly
