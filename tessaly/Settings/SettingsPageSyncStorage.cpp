#include "tessaly/Settings/SettingsPages.h"

#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Maintenance/LibraryCapSettingsContent.h"
#include "tessaly/Settings/SettingsCard.h"
#include "tessaly/Settings/SettingsContext.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QCoreApplication>
#include <QPointer>

namespace tessaly {

QWidget *SettingsPages::syncStorage(SettingsContext &context)
{
    auto *storage = new SettingsCard(QCoreApplication::translate("SettingsPages", "Storage"));
    // An import running when a lower limit is asked for stops at it; the questions say so.
    QPointer<ImportCoordinator> importer = context.importCoordinator;
    storage->addRow(new LibraryCapSettingsContent({ context.store, context.settings, nullptr,
        [importer] { return importer && importer->isImporting(); } }));
    return column({ storage });
}

} // namespace tessaly
