/*
 * Builds the page for the watched folder, the data export, diagnostics and notifications. Each
 * card's content receives its services and callbacks from the context when it is built. Callbacks
 * that reach the importer or the view state hold guarded pointers, because those objects can be
 * destroyed before the widget that calls back. The view state also links the cards to the rest of
 * the window: it shows alerts, passes on folder changes and tells when to reload errors.
 */
#include "tessaly/Settings/SettingsPages.h"

#include "tessaly/App/AppSettings.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Settings/DiagnosticsSettings.h"
#include "tessaly/Settings/NotificationSettingsToggles.h"
#include "tessaly/Settings/SettingsCard.h"
#include "tessaly/Settings/SettingsContext.h"
#include "tessaly/Settings/SettingsText.h"
#include "tessaly/Settings/SettingsViewState.h"
#include "tessaly/Settings/SyncStorageSettings.h"
#include "tessaly/Settings/WatchedFolderSettings.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SettingsPages", text);
}

// Needs context.settings; the importer and the view state may be absent.
SettingsCard *watchedFolderCard(SettingsContext &context)
{
    QPointer<ImportCoordinator> importer = context.importCoordinator;
    QPointer<SettingsViewState> state = context.state;
    WatchedFolderSettings::Actions actions;
    // Without an importer the action stays unset, so the content can tell that there is nothing to
    // restart.
    if (context.importCoordinator)
        actions.restartImport = [importer] { SyncStorageSettings::restartImport(importer); };
    // Always set, but it does nothing once the view state is gone or when there was none.
    actions.alert = [state](const QString &title, const QString &message) {
        if (state)
            state->showAlert(title, message);
    };
    auto *card = new SettingsCard(tr("Watched Folder"));
    auto *content = new WatchedFolderSettings(context.settings->defaults(), std::move(actions));
    // The clean-up card on another page drops its messages about the old folder.
    if (context.state)
        QObject::connect(content, &WatchedFolderSettings::folderChanged, context.state,
            &SettingsViewState::watchedFolderChanged);
    card->addRow(content);
    return card;
}

SettingsCard *yourDataCard(SettingsContext &context)
{
    auto *card = new SettingsCard(tr("Your Data"));
    card->addRow(
        SettingsText::caption(tr("Save a single ZIP archive with every screenshot, thumbnail, and piece of "
                                 "metadata Tessaly has for you.")));
    auto *button = new QPushButton(tr("Export All My Data\u2026"));
    button->setObjectName(QStringLiteral("exportAllDataButton"));
    SettingsText::setHelp(button, tr("Builds a ZIP archive of all your Tessaly data for sharing or backup"));
    // Decided once, while the card is built: both a store and a way to open the export are needed.
    // With a store but no openDataExport, the button stays grey.
    button->setEnabled(context.store && context.openDataExport);
    QObject::connect(button, &QPushButton::clicked, button, [open = context.openDataExport] {
        if (open)
            open();
    });
    // Goes to the layout directly because addRow() takes no alignment; without AlignLeft the
    // button would stretch across the card.
    card->bodyLayout()->addWidget(button, 0, Qt::AlignLeft);
    return card;
}

SettingsCard *diagnosticsCard(SettingsContext &context)
{
    QPointer<SettingsViewState> state = context.state;
    DiagnosticsSettings::Sources sources;
    // Only the address is passed on, so the settings have to outlive the diagnostics content.
    sources.defaults = &context.settings->defaults();
    sources.store = context.store;
    sources.progressModel = context.progressModel;
    sources.activity = context.activity;
    sources.syncLogStore = context.syncLogStore;
    sources.setConsent = context.setDiagnosticsConsent;
    sources.alert = [state](const QString &title, const QString &message) {
        if (state)
            state->showAlert(title, message);
    };
    auto *content = new DiagnosticsSettings(std::move(sources));
    // The error list is read again each time the window comes on screen.
    if (context.state)
        QObject::connect(context.state, &SettingsViewState::appeared, content,
            [content] { [[maybe_unused]] QCoro::Task<> loading = content->loadRecentErrors(); });
    auto *card = new SettingsCard(tr("Diagnostics"));
    card->addRow(content);
    return card;
}

} // namespace

QWidget *SettingsPages::dataPrivacy(SettingsContext &context)
{
    auto *notifications = new SettingsCard(tr("Notifications"));
    notifications->addRow(new NotificationSettingsToggles(context.settings->defaults()));
    // The order in this list is the order in which the cards are handed to the page; notifications
    // come last although that card is made first.
    return column(
        { watchedFolderCard(context), yourDataCard(context), diagnosticsCard(context), notifications });
}

} // namespace tessaly
