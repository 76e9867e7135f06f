/*
 * Builds the application's commands from one table and turns each entry into a QAction that calls
 * perform(), which picks the matching handler. Handlers are optional: a missing one makes its
 * command do nothing, except for help, which has fallbacks. The capture digits are read at
 * construction and again in refresh(), which changes shortcuts on the existing actions.
 */
#include "tessaly/Shell/TessalyCommands.h"

#include "tessaly/Shell/StatusMenu.h"

#include "tessaly/App/ConfiguredAddress.h"


#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QSettings>

namespace tessaly {

QUrl TessalyCommands::helpUrl(const QSettings &defaults)
{
    return ConfiguredAddress::read(defaults, helpUrlKey, defaultHelpUrl, ConfiguredAddress::Files::allowed);
}

QList<TessalyCommands::Entry> TessalyCommands::entries(const HotKeyConfig::CaptureDigits &digits)
{
    // The order matters: refresh() matches these entries to the actions by position, so the number
    // and order must not depend on the digits. An empty {} means no shortcut.
    return {
        { 1, tr("Settings\u2026"), QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Comma)), Command::settings },
        { 2, tr("Open Tessaly"), {}, Command::openTessaly },
        { 2, tr("Trash\u2026"), {}, Command::trash },
        { 3, tr("Capture Region"), StatusMenu::captureShortcut(digits.region), Command::captureRegion },
        { 3, tr("Capture Full Screen"), StatusMenu::captureShortcut(digits.fullScreen), Command::captureFullScreen },
        { 3, tr("Capture Window"), {}, Command::captureWindow },
        { 3, tr("Capture Bar\u2026"), StatusMenu::captureShortcut(digits.interactive), Command::captureInteractive },
        { 4, tr("Tessaly Help"), {}, Command::help },
    };
}

TessalyCommands::TessalyCommands(Actions actions, QObject *parent)
    : QObject(parent)
    , m_handlers(std::move(actions))
{
    const HotKeyConfig::CaptureDigits digits
        = m_handlers.captureDigits ? m_handlers.captureDigits() : HotKeyConfig::CaptureDigits { 6, 7, 8 };
    for (const Entry &entry : entries(digits)) {
        auto *action = new QAction(entry.title, this);
        action->setShortcut(entry.shortcut);
        // The shortcut works only while a window that carries the action is active; it is not a
        // system-wide hot key.
        action->setShortcutContext(Qt::WindowShortcut);
        QString accessible = entry.title;
        // Drops the ellipsis from the spoken name and tooltip: "Trash…" becomes "Trash".
        accessible.remove(QChar(0x2026));
        // QAction has no such property of its own, so this adds a dynamic one that is looked up by
        // this exact name.
        action->setProperty("accessibleName", accessible);
        action->setToolTip(accessible);
        // Copied because entry refers into a temporary list that is gone after the loop, while the
        // lambda lives as long as the connection.
        const Command command = entry.command;
        connect(action, &QAction::triggered, this, [this, command] { perform(command); });
        m_actions.append(action);
    }
}

void TessalyCommands::refresh()
{
    const HotKeyConfig::CaptureDigits digits
        = m_handlers.captureDigits ? m_handlers.captureDigits() : HotKeyConfig::CaptureDigits { 6, 7, 8 };
    const QList<Entry> list = entries(digits);
    // Only shortcuts are updated, so the pointers given out by actions() stay valid and titles
    // keep their text from construction.
    for (qsizetype i = 0; i < list.size() && i < m_actions.size(); ++i)
        m_actions[i]->setShortcut(list[i].shortcut);
}

void TessalyCommands::perform(Command command)
{
    // Captures started here are marked as coming from the app menu, whether by click or by
    // shortcut.
    const auto capture = [this](CaptureMode mode) {
        if (m_handlers.performCapture)
            m_handlers.performCapture(mode, CaptureTrigger::appMenu);
    };
    const auto call = [](const std::function<void()> &f) {
        if (f)
            f();
    };
    switch (command) {
    case Command::settings:
        call(m_handlers.openSettings);
        break;
    case Command::openTessaly:
        call(m_handlers.presentHistoryPanel);
        break;
    case Command::trash:
        call(m_handlers.openTrash);
        break;
    case Command::captureRegion:
        capture(CaptureMode::region);
        break;
    case Command::captureFullScreen:
        capture(CaptureMode::fullScreen);
        break;
    case Command::captureWindow:
        capture(CaptureMode::window);
        break;
    case Command::captureInteractive:
        capture(CaptureMode::interactive);
        break;
    case Command::help: {
        // The address is asked for at each use, so a changed setting counts without a refresh().
        const QUrl url = m_handlers.helpUrl ? m_handlers.helpUrl() : QUrl(QString::fromLatin1(defaultHelpUrl));
        if (m_handlers.openUrl)
            m_handlers.openUrl(url);
        else
            QDesktopServices::openUrl(url);
        break;
    }
    }
}

} // namespace tessaly
