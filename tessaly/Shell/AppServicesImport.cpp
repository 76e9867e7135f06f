/*
 * Builds the importer of the desktop's screenshots, starts it at launch and takes it down again.
 * The coordinator comes from m_importAssembly; m_deps.importCoordinator and the delegate only
 * point at it, so release clears both pointers before the assembly goes. The start may wait for
 * onboarding, and a release can come in the meantime.
 */
#include "tessaly/Shell/AppServices.h"

#include "tessaly/FileStore/FileStore.h"
#include "tessaly/Import/ImportAssembly.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/App/AppSettings.h"

namespace tessaly {

// ---- the import of the desktop's screenshots ----------------------------------------------------

void AppServices::buildImportCoordinator()
{
    // A coordinator supplied in the dependencies wins; without an assembly, startImportAtLaunch()
    // leaves it alone.
    if (m_deps.importCoordinator || !m_deps.makeImportCoordinator)
        return;
    FileStore *fileStore = m_deps.fileStore ? m_deps.fileStore : &FileStore::shared();
    m_importAssembly = m_deps.makeImportCoordinator(*m_store, *fileStore);
    if (m_importAssembly)
        m_deps.importCoordinator = &m_importAssembly->coordinator();
}

OpenedFilesImporter *AppServices::openedFilesImporter() const
{
    return m_importAssembly ? &m_importAssembly->coordinator() : nullptr;
}

QCoro::Task<> AppServices::startImportAtLaunch()
{
    QPointer<AppServices> self(this);
    if (!m_importAssembly || !m_appSettings)
        co_return;
    if (!m_appSettings->desktopOnboardingDone()) {
        // The delegate restarts the import when the user finishes onboarding.
        if (m_appDelegate && !m_deps.isTestHost)
            co_return;
        QCoro::Task<> onboarding = awaitDesktopOnboardingDone();
        co_await std::move(onboarding);
        // releaseImportCoordinator() may have run during the wait, so the assembly is checked
        // again as well.
        if (!self || !m_importAssembly)
            co_return;
    }
    ImportCoordinator &coordinator = m_importAssembly->coordinator();
    if (coordinator.started())
        co_return;
    QCoro::Task<> starting = coordinator.start();
    co_await std::move(starting);
}

void AppServices::releaseImportCoordinator()
{
    if (!m_importAssembly)
        return;
    // Another coordinator set on the delegate is left in place.
    if (m_appDelegate && m_appDelegate->importCoordinator == &m_importAssembly->coordinator())
        m_appDelegate->importCoordinator = nullptr;
    m_deps.importCoordinator = nullptr;
    m_importAssembly.reset();
}

} // namespace tessaly
