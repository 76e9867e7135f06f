/*
 * Turns the way shortcuts are bound into the sentence a shortcut's row shows. setKind() stores the
 * state and emits changed(); note() reads it when called, so a listener has to ask again after the
 * signal. Ids and commands come from a fixed table and do not depend on the state.
 */
#include "tessaly/HotKeys/GlobalShortcutStatus.h"

#include <QCoreApplication>

namespace tessaly {

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("GlobalShortcutStatus", text);
}

struct Names {
    const char *id;
    const char *command;
};

Names namesOf(GlobalShortcutStatus::Shortcut shortcut)
{
    switch (shortcut) {
    case GlobalShortcutStatus::Shortcut::fullScreen:
        return { "capture-full", "tessaly capture full" };
    case GlobalShortcutStatus::Shortcut::region:
        return { "capture-region", "tessaly capture region" };
    case GlobalShortcutStatus::Shortcut::interactive:
        return { "capture-interactive", "tessaly capture interactive" };
    case GlobalShortcutStatus::Shortcut::panel:
        // The panel shares the return after the switch, which also gives any value outside the
        // enum a valid pair.
        break;
    }
    return { "panel", "tessaly panel" };
}
} // namespace

void GlobalShortcutStatus::setKind(Kind kind)
{
    // Setting the same kind again emits nothing, so listeners are not refreshed needlessly.
    if (kind == m_kind)
        return;
    m_kind = kind;
    Q_EMIT changed();
}

QString GlobalShortcutStatus::id(Shortcut shortcut)
{
    return QString::fromLatin1(namesOf(shortcut).id);
}

QString GlobalShortcutStatus::command(Shortcut shortcut)
{
    return QString::fromLatin1(namesOf(shortcut).command);
}

QString GlobalShortcutStatus::bindSentence(Shortcut shortcut)
{
    // The command is filled in after translation, so it reads the same in every language.
    return tr("Bind a shortcut in your desktop's keyboard settings to “%1”.").arg(command(shortcut));
}

QString GlobalShortcutStatus::note(Shortcut shortcut) const
{
    switch (m_kind) {
    case Kind::keyGrabs:
    case Kind::portalBound:
        return {};
    case Kind::portalPending:
        return tr("Waiting for your desktop to approve this shortcut.");
    case Kind::portalNotBound:
        return tr("Not bound: your desktop did not approve it.") + QLatin1Char(' ') + bindSentence(shortcut);
    case Kind::none:
        return bindSentence(shortcut);
    }
    return {};
}

} // namespace tessaly
