/*
 * Gives the grid's observed properties their setters, each a single call to assign() with the
 * field, the new value and the signal that belongs to it. Lists and optionals come in by value and
 * are moved on, so a caller handing over a temporary causes no copy.
 */
#include "tessaly/Stacks/ScreenshotGridViewModel.h"

namespace tessaly {

// The store is kept as given, null included, so users of store() must allow for null. The engine
// is made here, which lets clusterEngine() dereference its pointer unchecked.
ScreenshotGridViewModel::ScreenshotGridViewModel(ScreenshotStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_clusterEngine(std::make_unique<ClusterEngine>())
{
}

ScreenshotGridViewModel::~ScreenshotGridViewModel() = default;

void ScreenshotGridViewModel::setExpandedClusterID(std::optional<QUuid> id)
{
    assign(m_expandedClusterID, std::move(id), &ScreenshotGridViewModel::expandedClusterIDChanged);
}

void ScreenshotGridViewModel::setContextMenuEditTarget(std::optional<Screenshot> target)
{
    assign(m_contextMenuEditTarget, std::move(target), &ScreenshotGridViewModel::contextMenuEditTargetChanged);
}

void ScreenshotGridViewModel::setLastContextTrashedIDs(std::vector<QUuid> ids)
{
    assign(m_lastContextTrashedIDs, std::move(ids), &ScreenshotGridViewModel::lastContextTrashedIDsChanged);
}

void ScreenshotGridViewModel::setPendingContextTrash(std::optional<PendingContextTrash> pending)
{
    assign(m_pendingContextTrash, std::move(pending), &ScreenshotGridViewModel::pendingContextTrashChanged);
}

void ScreenshotGridViewModel::setSelectMode(bool on)
{
    assign(m_isSelectMode, on, &ScreenshotGridViewModel::isSelectModeChanged);
}

void ScreenshotGridViewModel::setSelectedIDs(QSet<QUuid> ids)
{
    assign(m_selectedIDs, std::move(ids), &ScreenshotGridViewModel::selectedIDsChanged);
}

void ScreenshotGridViewModel::setDisplayClusterItems(std::vector<GridDisplayItem> items)
{
    assign(m_displayClusterItems, std::move(items), &ScreenshotGridViewModel::displayClusterItemsChanged);
}

// Going from the initial 0 to 1 emits the signal; passing 1 again does not, so a caller that wants
// observers to react must pass a different number.
void ScreenshotGridViewModel::setClusterInputsGeneration(int generation)
{
    assign(m_clusterInputsGeneration, generation, &ScreenshotGridViewModel::clusterInputsGenerationChanged);
}

} // namespace tessaly
