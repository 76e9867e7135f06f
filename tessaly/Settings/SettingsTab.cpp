/*
 * Defines the tab list that both the sidebar and the page stack are built from. An entry's
 * position is its row in the one and its page index in the other, so reordering here moves both
 * together.
 */
#include "tessaly/Settings/SettingsTab.h"

#include "tessaly/Settings/SettingsPages.h"

#include <QCoreApplication>

namespace tessaly {

QList<SettingsTabEntry> settingsTabs()
{
    // Titles are translated on each call, so a list already built keeps the language it was made
    // in. The factories are only stored here; the view calls them later.
    const auto tr = [](const char *text) { return QCoreApplication::translate("SettingsTab", text); };
    return {
        { SettingsTab::general, QStringLiteral("general"), tr("General"), SymbolIcon::settingsGeneral,
            &SettingsPages::general },
        { SettingsTab::capture, QStringLiteral("capture"), tr("Capture"), SymbolIcon::settingsCapture,
            &SettingsPages::capture },
        { SettingsTab::syncStorage, QStringLiteral("syncStorage"), tr("Sync & Storage"),
            SymbolIcon::icloudCheck, &SettingsPages::syncStorage },
        { SettingsTab::libraryCleanup, QStringLiteral("libraryCleanup"), tr("Library & Cleanup"),
            SymbolIcon::photo, &SettingsPages::libraryCleanup },
        { SettingsTab::dataPrivacy, QStringLiteral("dataPrivacy"), tr("Privacy & Data"), SymbolIcon::lock,
            &SettingsPages::dataPrivacy },
        { SettingsTab::aboutAccount, QStringLiteral("aboutAccount"), tr("About & Support"),
            SymbolIcon::settingsAbout, &SettingsPages::aboutAccount },
    };
}

} // namespace tessaly
