/*
 * Bridges the overlay view to Qt's accessibility tree. Names, values and actions are read from or
 * passed to the view at each request, so nothing of them is stored here. The children are cached
 * as accessible ids instead, and every child query first goes through refreshChildren(), which
 * rebuilds them when the view's window list has a new generation.
 */
#include "tessaly/CaptureUI/RegionSelectionAccessible.h"

#include "tessaly/CaptureUI/RegionSelectionView.h"
#include "tessaly/CaptureUI/WindowPickerElement.h"

namespace tessaly {

namespace {

QAccessibleInterface *makeInterface(const QString &className, QObject *object)
{
    // Qt asks with the names of an object's class and its base classes; null for the others lets
    // the search go on. The widget check comes before the cast because the name alone says nothing
    // about the object.
    if (className == QLatin1String(RegionSelectionView::staticMetaObject.className()) && object && object->isWidgetType())
        return new RegionSelectionAccessible(static_cast<RegionSelectionView *>(object));
    return nullptr;
}

} // namespace

void RegionSelectionAccessible::installFactory()
{
    // The static's initializer runs once, so repeated calls don't register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

RegionSelectionAccessible::RegionSelectionAccessible(RegionSelectionView *view)
    : QAccessibleWidget(view, QAccessible::Grouping)
{
}

RegionSelectionAccessible::~RegionSelectionAccessible()
{
    // The elements are registered with Qt under their ids and would otherwise stay there after
    // this interface has gone.
    dropChildren();
}

RegionSelectionView *RegionSelectionAccessible::view() const
{
    return static_cast<RegionSelectionView *>(widget());
}

QString RegionSelectionAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name:
        return view()->accessibleName();
    case QAccessible::Help:
        return view()->accessibleHelp();
    case QAccessible::Value:
        return view()->accessibleValue();
    case QAccessible::Description:
        return view()->accessibleDescription();
    default:
        return QAccessibleWidget::text(t);
    }
}

void RegionSelectionAccessible::dropChildren() const
{
    for (QAccessible::Id id : m_children)
        QAccessible::deleteAccessibleInterface(id);
    m_children.clear();
}

void RegionSelectionAccessible::refreshChildren() const
{
    // Only the generation is compared, so a change of mode reaches the children only when the
    // view's generation changes with it.
    if (m_childrenGeneration == view()->windowListGeneration())
        return;
    dropChildren();
    m_childrenGeneration = view()->windowListGeneration();
    // The generation is already noted, so outside window mode the empty list counts as up to date
    // and isn't rebuilt at each query.
    if (view()->mode() != CaptureOverlayMode::window)
        return;
    for (const CaptureWindow &window : view()->windows())
        m_children.push_back(QAccessible::registerAccessibleInterface(new WindowPickerElement(view(), window)));
}

int RegionSelectionAccessible::childCount() const
{
    refreshChildren();
    return int(m_children.size());
}

QAccessibleInterface *RegionSelectionAccessible::child(int index) const
{
    refreshChildren();
    if (index < 0 || index >= int(m_children.size()))
        return nullptr;
    return QAccessible::accessibleInterface(m_children[size_t(index)]);
}

int RegionSelectionAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    refreshChildren();
    for (size_t i = 0; i < m_children.size(); ++i)
        if (QAccessible::accessibleInterface(m_children[i]) == child)
            return int(i);
    return -1;
}

QAccessibleInterface *RegionSelectionAccessible::childAt(int x, int y) const
{
    refreshChildren();
    // Where windows overlap, the first match in the view's list order wins.
    for (QAccessible::Id id : m_children) {
        QAccessibleInterface *element = QAccessible::accessibleInterface(id);
        if (element && element->rect().contains(x, y))
            return element;
    }
    return nullptr;
}

QStringList RegionSelectionAccessible::actionNames() const
{
    return view()->customActionNames() << pressAction();
}

void RegionSelectionAccessible::doAction(const QString &actionName)
{
    // Return and the press action both confirm; any other name is left to the view to interpret.
    if (actionName == pressAction())
        view()->confirm();
    else
        view()->performCustomAction(actionName);
}

QStringList RegionSelectionAccessible::keyBindingsForAction(const QString &actionName) const
{
    if (actionName == pressAction())
        return { QStringLiteral("Return") };
    return {};
}

} // namespace tessaly
