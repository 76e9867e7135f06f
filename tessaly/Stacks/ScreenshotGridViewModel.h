/*
 * Holds a grid's state as observed properties that announce their changes through signals. A
 * setter passes its value to assign(), which compares it with the field, stores it and then emits,
 * so a slot that calls the getter already sees the new value. The store is a plain pointer that
 * this class never deletes, while the cluster engine is owned and lives as long as the view model.
 */
#pragma once

#include "Intelligence/GridDisplayItem.h"
#include "VisionTypes/Screenshot.h"
#include "tessaly/Stacks/ClusterEngine.h"

#include <QObject>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tessaly {

class ScreenshotStore;

// The state of a screenshot grid screen with its own clustering service. Windows hand it on to
// the sheets they present; the feed the user sees is the panel's. Lives on the main thread.
class ScreenshotGridViewModel : public QObject {
    Q_OBJECT
public:
    // A context-menu trash waiting for confirmation: one screenshot, or a stack's members.
    struct PendingContextTrash {
        // Equality looks at the kind of target first: single(a) and cluster({a}) differ although
        // both name one id, so replacing one with the other counts as a change.
        std::variant<QUuid, std::vector<QUuid>> target;
        static PendingContextTrash single(QUuid id) { return { id }; }
        static PendingContextTrash cluster(std::vector<QUuid> ids) { return { std::move(ids) }; }
        friend bool operator==(const PendingContextTrash &, const PendingContextTrash &) = default;
    };

    explicit ScreenshotGridViewModel(ScreenshotStore *store = nullptr, QObject *parent = nullptr);
    ~ScreenshotGridViewModel() override;

    const std::optional<QUuid> &expandedClusterID() const { return m_expandedClusterID; }
    void setExpandedClusterID(std::optional<QUuid> id);
    const std::optional<Screenshot> &contextMenuEditTarget() const { return m_contextMenuEditTarget; }
    void setContextMenuEditTarget(std::optional<Screenshot> target);
    const std::vector<QUuid> &lastContextTrashedIDs() const { return m_lastContextTrashedIDs; }
    void setLastContextTrashedIDs(std::vector<QUuid> ids);
    const std::optional<PendingContextTrash> &pendingContextTrash() const { return m_pendingContextTrash; }
    void setPendingContextTrash(std::optional<PendingContextTrash> pending);
    bool isSelectMode() const { return m_isSelectMode; }
    void setSelectMode(bool on);
    const QSet<QUuid> &selectedIDs() const { return m_selectedIDs; }
    void setSelectedIDs(QSet<QUuid> ids);
    const std::vector<GridDisplayItem> &displayClusterItems() const { return m_displayClusterItems; }
    void setDisplayClusterItems(std::vector<GridDisplayItem> items);
    int clusterInputsGeneration() const { return m_clusterInputsGeneration; }
    void setClusterInputsGeneration(int generation);

    ScreenshotStore *store() const { return m_store; }
    ClusterEngine &clusterEngine() { return *m_clusterEngine; }
    // A plain public field outside the assign() scheme: writing to it emits no signal, so nothing
    // bound to this object learns of it.
    QSet<QUuid> clusterContentInputIDs;

Q_SIGNALS:
    // Each observed property announces a change of its value, and only then.
    void expandedClusterIDChanged();
    void contextMenuEditTargetChanged();
    void lastContextTrashedIDsChanged();
    void pendingContextTrashChanged();
    void isSelectModeChanged();
    void selectedIDsChanged();
    void displayClusterItemsChanged();
    void clusterInputsGenerationChanged();

private:
    // T is deduced from the field and from the value, so both must have exactly the same type, and
    // that type needs operator==.
    template<class T>
    void assign(T &field, T value, void (ScreenshotGridViewModel::*changed)())
    {
        // Vectors compare in order: {a, b} replaced by {b, a} is announced, while a QSet holding
        // the same ids is equal whatever their order. The early return also ends the recursion
        // when a slot sets the same value again.
        if (field == value)
            return;
        // Stored before the signal goes out, since directly connected slots run inside the emit
        // and read the field through its getter.
        field = std::move(value);
        Q_EMIT(this->*changed)();
    }

    std::optional<QUuid> m_expandedClusterID;
    std::optional<Screenshot> m_contextMenuEditTarget;
    std::vector<QUuid> m_lastContextTrashedIDs;
    std::optional<PendingContextTrash> m_pendingContextTrash;
    bool m_isSelectMode = false;
    QSet<QUuid> m_selectedIDs;
    std::vector<GridDisplayItem> m_displayClusterItems;
    int m_clusterInputsGeneration = 0;
    ScreenshotStore *m_store = nullptr;
    std::unique_ptr<ClusterEngine> m_clusterEngine;
};

} // namespace tessaly
