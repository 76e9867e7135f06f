/*
 * Stores each widget's placed objects in a hidden child node and resolves them by walking up the
 * parent chain. Setters fill a SceneObjects value, apply(), placeHeld() and hide() write slots of
 * it into a widget's node, and capture() merges the nodes from a widget upwards over the
 * application-wide set. The nearest placement wins for each member separately. The result is a
 * copy, so later placements do not change a set already captured, although a tracked QObject in it
 * still turns null when destroyed.
 */
#include "tessaly/UIKit/SceneObjects.h"

#include "tessaly/UIKit/UploadProgressSource.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Indexing/VisionIndexer.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Services/SyncServices.h"
#include "tessaly/Services/SyncProgressModel.h"
#include "tessaly/Stacks/ScreenshotGridViewModel.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QWidget>

#include <optional>

namespace tessaly {

namespace {
// What one widget placed: per member, nothing (look further up), absent, or an object. Held as
// a child of the widget, so it goes with it.
class SceneEnvironmentNode final : public QObject {
public:
    using QObject::QObject;
    std::array<std::optional<SceneObjects::Slot>, SceneObjects::memberCount> placed;
};

// The node class declares no Q_OBJECT of its own, so findChild matches by this name rather than by
// type. No other direct child of a widget may use it.
const char nodeName[] = "tessaly-scene-environment";

SceneEnvironmentNode *nodeOf(const QWidget *widget)
{
    // Direct children only: a recursive search could return the node of a widget further down and
    // hand its objects to an ancestor.
    return widget->findChild<SceneEnvironmentNode *>(QLatin1String(nodeName), Qt::FindDirectChildrenOnly);
}

// Keeps one node per widget, so repeated placements on the same widget update the same slots. The
// widget must not be null.
SceneEnvironmentNode &ensureNode(QWidget *widget)
{
    SceneEnvironmentNode *node = nodeOf(widget);
    if (!node) {
        node = new SceneEnvironmentNode(widget);
        node->setObjectName(QLatin1String(nodeName));
    }
    return *node;
}

SceneObjects &applicationSet()
{
    // Built on first use with empty slots, so a capture made before setApplicationObjects() reads
    // these members as absent.
    static SceneObjects objects;
    return objects;
}
} // namespace

// A null widget skips the walk and yields the application set. The walk follows parentWidget(),
// which also leads from a dialog to the widget it was given as parent.
SceneObjects SceneObjects::capture(const QWidget *widget)
{
    SceneObjects objects = applicationSet();
    std::array<bool, memberCount> found {};
    for (const QWidget *at = widget; at; at = at->parentWidget()) {
        const SceneEnvironmentNode *node = nodeOf(at);
        if (!node)
            continue;
        for (size_t i = 0; i < size_t(memberCount); ++i) {
            // Tests whether something was placed, not whether it is alive. If a panel hides the
            // store and its window placed one, a capture from inside the panel meets the empty
            // slot first, marks the store found and ignores the window's. A placed QObject that
            // has since been destroyed stops the search in the same way.
            if (!found[i] && node->placed[i]) {
                found[i] = true;
                objects.m_slots[i] = *node->placed[i];
            }
        }
    }
    return objects;
}

// Copies empty slots too, which fills every optional in the node. Captures at or below this widget
// therefore take nothing from further up, nor from a later setApplicationObjects().
void SceneObjects::apply(QWidget *widget) const
{
    SceneEnvironmentNode &node = ensureNode(widget);
    for (size_t i = 0; i < size_t(memberCount); ++i)
        node.placed[i] = m_slots[i];
}

void SceneObjects::placeHeld(QWidget *widget) const
{
    SceneEnvironmentNode &node = ensureNode(widget);
    for (size_t i = 0; i < size_t(memberCount); ++i) {
        // A destroyed QObject has a null address and counts as not held, so whatever the node
        // already had for that member stays.
        if (m_slots[i].address())
            node.placed[i] = m_slots[i];
    }
}

void SceneObjects::hide(QWidget *widget, Member member)
{
    // An empty Slot is a placement and ends the search; resetting the optional would instead let
    // the ancestors' object show through.
    ensureNode(widget).placed[size_t(member)] = Slot {};
}

// Replaces the whole set, so members missing from `objects` become absent. Widgets see the change
// at their next capture, unless a placement nearer to them decides the member.
void SceneObjects::setApplicationObjects(const SceneObjects &objects)
{
    applicationSet() = objects;
}

SceneObjects SceneObjects::applicationObjects()
{
    return applicationSet();
}

// Compares addresses only, so a tracked member whose object was destroyed equals one that was
// never set.
bool operator==(const SceneObjects &a, const SceneObjects &b)
{
    for (int i = 0; i < SceneObjects::memberCount; ++i) {
        if (a.address(SceneObjects::Member(i)) != b.address(SceneObjects::Member(i)))
            return false;
    }
    return true;
}

// The setters convert to QObject * where the full type is known, which is why its header is
// included here. A null object gives a slot that holds nothing, the same as an unset one.
SceneObjects &SceneObjects::track(Member member, QObject *object)
{
    m_slots[size_t(member)] = Slot { object, nullptr, true };
    return *this;
}

// For types that are not QObjects: nothing clears the address when the object dies, so it must
// outlive every set and node that holds it.
SceneObjects &SceneObjects::keep(Member member, void *object)
{
    m_slots[size_t(member)] = Slot { nullptr, object, false };
    return *this;
}

// Tracked members were stored from their own types, so they come back by a plain downcast.
ScreenshotStore *SceneObjects::store() const { return static_cast<ScreenshotStore *>(object(Member::store)); }
SyncProgressModel *SceneObjects::progressModel() const
{
    // Members set through keep() must be read through plain(), and those set through track()
    // through object(). Each reader looks at its own field of the slot, so a mixed pair would
    // return null.
    return static_cast<SyncProgressModel *>(plain(Member::progressModel));
}
UploadProgressSource *SceneObjects::overallProgress() const
{
    return static_cast<UploadProgressSource *>(object(Member::overallProgress));
}
ImportCoordinator *SceneObjects::importCoordinator() const
{
    return static_cast<ImportCoordinator *>(object(Member::importCoordinator));
}
AppSettings *SceneObjects::appSettings() const { return static_cast<AppSettings *>(object(Member::appSettings)); }
ScreenshotGridViewModel *SceneObjects::gridViewModel() const
{
    return static_cast<ScreenshotGridViewModel *>(object(Member::gridViewModel));
}
SyncEngineService *SceneObjects::syncEngine() const { return static_cast<SyncEngineService *>(plain(Member::syncEngine)); }
SharedSyncEngineService *SceneObjects::sharedSyncEngine() const
{
    return static_cast<SharedSyncEngineService *>(plain(Member::sharedSyncEngine));
}
VisionIndexer *SceneObjects::visionIndexer() const
{
    return static_cast<VisionIndexer *>(object(Member::visionIndexer));
}

SceneObjects &SceneObjects::setStore(ScreenshotStore *store) { return track(Member::store, store); }
SceneObjects &SceneObjects::setProgressModel(SyncProgressModel *model) { return keep(Member::progressModel, model); }
SceneObjects &SceneObjects::setOverallProgress(UploadProgressSource *progress)
{
    return track(Member::overallProgress, progress);
}
SceneObjects &SceneObjects::setImportCoordinator(ImportCoordinator *coordinator)
{
    return track(Member::importCoordinator, coordinator);
}
SceneObjects &SceneObjects::setAppSettings(AppSettings *settings) { return track(Member::appSettings, settings); }
SceneObjects &SceneObjects::setGridViewModel(ScreenshotGridViewModel *model)
{
    return track(Member::gridViewModel, model);
}
SceneObjects &SceneObjects::setSyncEngine(SyncEngineService *engine) { return keep(Member::syncEngine, engine); }
SceneObjects &SceneObjects::setSharedSyncEngine(SharedSyncEngineService *engine)
{
    return keep(Member::sharedSyncEngine, engine);
}
SceneObjects &SceneObjects::setVisionIndexer(VisionIndexer *indexer) { return track(Member::visionIndexer, indexer); }

} // namespace tessaly
