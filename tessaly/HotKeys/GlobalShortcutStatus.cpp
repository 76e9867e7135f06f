#include "tessaly/HotKeys/GlobalShortcutStatus.h"

#include <QCoreApplication>

namespace tessaly {

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("GlobalShortcutStatus", text);
}
} // namespace

void GlobalShortcutStatus::setKind(Kind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    Q_EMIT changed();
}

QString GlobalShortcutStatus::id(Shortcut shortcut)
{
    switch (shortcut) {
    case Shortcut::fullScreen:
        return QStringLiteral("capture-full");
    case Shortcut::region:
        return QStringLiteral("capture-region");
    case Shortcut::interactive:
        return QStringLiteral("capture-interactive");
    case Shortcut::panel:
        return QStringLiteral("panel");
    }
    return {};
}

QString GlobalShortcutStatus::command(Shortcut shortcut)
{
    switch (shortcut) {
    case Shortcut::fullScreen:
        return QStringLiteral("tessaly capture full");
    case Shortcut::region:
        return QStringLiteral("tessaly capture region");
    case Shortcut::interactive:
        return QStringLiteral("tessaly capture interactive");
    case Shortcut::panel:
        return QStringLiteral("tessaly panel");
    }
    return {};
}

QString GlobalShortcutStatus::bindSentence(Shortcut shortcut)
{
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
