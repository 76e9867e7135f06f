/*
 * Builds a menu of image actions whose items forward to callbacks supplied by the host. The menu
 * is never patched in place: rebuild() empties it and adds every section again, at construction
 * and whenever the Restore section is switched. Empty callbacks are tolerated, so an item without
 * one does nothing beyond its possible report.
 */
#include "tessaly/Editor/EditorImageActionsMenu.h"

#include "Telemetry/AnalyticsEnumerations.h"
#include "tessaly/UIKit/SymbolIcon.h"

namespace tessaly {

EditorImageActionsMenu::EditorImageActionsMenu(Actions actions, EditorTrack track, QWidget *parent)
    : QMenu(parent)
    , m_actions(std::move(actions))
    , m_track(std::move(track))
{
    setAccessibleName(tr("Image actions"));
    rebuild();
}

void EditorImageActionsMenu::setShowRestoreOriginal(bool show)
{
    // Without a change the existing actions survive; a rebuild replaces every QAction in the menu.
    if (show == m_showRestoreOriginal)
        return;
    m_showRestoreOriginal = show;
    rebuild();
}

void EditorImageActionsMenu::rebuild()
{
    // QMenu::clear() deletes the actions the menu owns, and their connections go with them, so
    // repeated rebuilds do not stack up handlers.
    clear();
    const auto item = [this](SymbolIcon icon, const QString &title, std::function<void()> run) {
        QAction *action = addAction(symbolIconImage(icon), title);
        connect(action, &QAction::triggered, this, [run = std::move(run)] {
            if (run)
                run();
        });
        return action;
    };
    const auto call = [](const std::function<void()> &f) {
        return [f] {
            if (f)
                f();
        };
    };
    // Unlike `call`, which keeps a copy of its callback, this reads m_actions at the moment of the
    // click.
    const auto background = [this](BackgroundAction which) {
        return [this, which] {
            if (m_actions.onBackground)
                m_actions.onBackground(which);
        };
    };

    addSection(tr("Redact"));
    item(SymbolIcon::redactText, tr("Redact all text"), call(m_actions.onRedactText));
    item(SymbolIcon::redactFaces, tr("Redact faces"), [this] {
        trackEditorToolSelected(m_track, EditorToolSelection::blurFaces);
        if (m_actions.onRedactFaces)
            m_actions.onRedactFaces();
    });
    addSection(tr("Background"));
    item(SymbolIcon::backgroundRemove, tr("Remove background"), background(BackgroundAction::remove));
    // The wrapped action is built now and stored in the handler, which reports first and then runs
    // it.
    item(
        SymbolIcon::backgroundBlur, tr("Blur background"), [this, blur = background(BackgroundAction::blur)] {
            trackEditorToolSelected(m_track, EditorToolSelection::blurBg);
            blur();
        });
    if (m_showRestoreOriginal) {
        addSection(tr("Restore"));
        QAction *restore
            = item(SymbolIcon::restore, tr("Restore Original"), call(m_actions.onRestoreOriginal));
        // Menus here have no destructive style; the role is kept for whoever draws it.
        restore->setProperty("destructive", true);
    }
}

} // namespace tessaly
