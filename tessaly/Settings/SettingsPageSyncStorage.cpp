#include "tessaly/Settings/SettingsPages.h"

#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Maintenance/LibraryCapSettingsContent.h"
#include "tessaly/Settings/SettingsCard.h"
#include "tessaly/Settings/SettingsContext.h"
#include "tessaly/Settings/SyncStorageSettings.h"

#include <QCoreApplication>
#include <QPointer>

namespace tessaly {

QWidget *SettingsPages::syncStorage(SettingsContext &context)
{
    SettingsCard *sync = nullptr;
    if (context.store) {
        sync = new SettingsCard(QCoreApplication::translate("SettingsPages", "Sync & Indexing"));
        sync->addRow(new SyncStorageSettings(
            { context.store, context.progressModel, context.activity, context.syncActivity,
                context.importCoordinator, context.syncEngine, context.clock, context.cloudRefusal,
                context.storeServerPassword, context.watchCloudRefusal, !context.cloudConfigured }));
    }
    auto *storage = new SettingsCard(QCoreApplication::translate("SettingsPages", "Storage"));
    // An import running when a lower limit is asked for stops at it; the questions say so.
    QPointer<ImportCoordinator> importer = context.importCoordinator;
    // The note on removals waiting for the first download follows the sync activity.
    storage->addRow(new LibraryCapSettingsContent({ context.store, context.settings, context.syncActivity,
        [importer] { return importer && importer->isImporting(); },
        [importer](QObject *receiver, std::function<void()> changed) {
            if (importer)
                QObject::connect(importer, &ImportCoordinator::progressChanged, receiver, std::move(changed));
        } }));
    return column({ sync, storage });
}

} // namespace tessaly
