#pragma once

#include "Platform/ScreenCapture/ScreenCapture.h"

#include <QAccessibleInterface>
#include <QPointer>

namespace tessaly {

class RegionSelectionView;

// One pickable window of the selection overlay in window mode, as a button for assistive
// technologies: its label describes the window, its press picks it (even with the pointer
// elsewhere). Not backed by a QObject; its parent is the overlay's interface. Main thread.
class WindowPickerElement : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    WindowPickerElement(RegionSelectionView *view, CaptureWindow window);

    uint32_t number() const { return m_window.windowID; }

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation) const override
    {
        return {};
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<RegionSelectionView> m_view;
    CaptureWindow m_window;
};

} // namespace tessaly
