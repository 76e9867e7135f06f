#pragma once

#include <QAccessibleWidget>

#include <vector>

namespace tessaly {

class RegionSelectionView;

// The selection overlay as assistive technologies see it: one group named "Screen capture
// overlay" with a help text and a value describing the region or the chosen window, the
// overlay's custom actions (whole screen, capture, switch mode, cancel; rebuilt on every request
// so they follow the mode) plus the press action (confirm), and in window mode one button per
// pickable window. Installed for every RegionSelectionView through a factory. Main thread.
class RegionSelectionAccessible : public QAccessibleWidget {
public:
    explicit RegionSelectionAccessible(RegionSelectionView *view);
    ~RegionSelectionAccessible() override;

    // Makes the toolkit use this interface for the overlay view (once per process).
    static void installFactory();

    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

private:
    RegionSelectionView *view() const;
    // One element per window of the view's current list; made again when the list changes.
    void refreshChildren() const;
    void dropChildren() const;

    mutable std::vector<QAccessible::Id> m_children;
    mutable int m_childrenGeneration = -1;
};

} // namespace tessaly
