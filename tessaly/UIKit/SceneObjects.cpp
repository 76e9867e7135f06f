#include "tessaly/UIKit/SceneObjects.h"

#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Indexing/VisionIndexer.h"
#include "tessaly/Shell/AppSettings.h"
#include "tessaly/Stacks/ScreenshotGridViewModel.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QWidget>

namespace tessaly {

namespace {
// What one widget placed: per member, nothing (look further up), absent, or an object. Held as
// a child of the widget, so it goes with it.
class SceneEnvironmentNode final : public QObject {
public:
    using QObject::QObject;
    std::array<std::optional<QPointer<QObject>>, SceneObjects::memberCount> placed;
};

const char nodeName[] = "tessaly-scene-environment";

SceneEnvironmentNode *nodeOf(const QWidget *widget)
{
    return widget->findChild<SceneEnvironmentNode *>(QLatin1String(nodeName), Qt::FindDirectChildrenOnly);
}
} // namespace

SceneObjects SceneObjects::capture(const QWidget *widget)
{
    SceneObjects objects;
    for (int i = 0; i < memberCount; ++i)
        objects.set(Member(i), find(widget, Member(i)));
    return objects;
}

void SceneObjects::apply(QWidget *widget) const
{
    for (int i = 0; i < memberCount; ++i)
        place(widget, Member(i), get(Member(i)));
}

void SceneObjects::place(QWidget *widget, Member member, QObject *object)
{
    SceneEnvironmentNode *node = nodeOf(widget);
    if (!node) {
        node = new SceneEnvironmentNode(widget);
        node->setObjectName(QLatin1String(nodeName));
    }
    node->placed[size_t(member)] = QPointer<QObject>(object);
}

QObject *SceneObjects::find(const QWidget *widget, Member member)
{
    for (const QWidget *at = widget; at; at = at->parentWidget()) {
        if (const SceneEnvironmentNode *node = nodeOf(at)) {
            if (const auto &placed = node->placed[size_t(member)])
                return placed->data();
        }
    }
    return nullptr;
}

ImportCoordinator *SceneObjects::importCoordinator() const
{
    return qobject_cast<ImportCoordinator *>(get(Member::importCoordinator));
}

VisionIndexer *SceneObjects::visionIndexer() const
{
    return qobject_cast<VisionIndexer *>(get(Member::visionIndexer));
}

ScreenshotStore *SceneObjects::store() const
{
    return qobject_cast<ScreenshotStore *>(get(Member::store));
}

AppSettings *SceneObjects::appSettings() const
{
    return qobject_cast<AppSettings *>(get(Member::appSettings));
}

ScreenshotGridViewModel *SceneObjects::gridViewModel() const
{
    return qobject_cast<ScreenshotGridViewModel *>(get(Member::gridViewModel));
}

} // namespace tessaly
