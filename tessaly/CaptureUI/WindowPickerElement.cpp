/*
 * Presents one window of the selection overlay to assistive technologies as a button, and passes a
 * press on to the overlay's pick callback. The overlay is held weakly, so an element that outlives
 * it reports itself invalid and answers with null or empty values.
 */
#include "tessaly/CaptureUI/WindowPickerElement.h"

#include "Core/Logging.h"
#include "tessaly/CaptureUI/RegionSelectionView.h"

#include <QWidget>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)

WindowPickerElement::WindowPickerElement(RegionSelectionView *view, CaptureWindow window)
    : m_view(view)
    , m_window(std::move(window))
{
}

bool WindowPickerElement::isValid() const
{
    return !m_view.isNull();
}

QWindow *WindowPickerElement::window() const
{
    // The handle may itself be null while the overlay has no native window yet.
    return m_view ? m_view->window()->windowHandle() : nullptr;
}

QAccessibleInterface *WindowPickerElement::parent() const
{
    return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
}

QString WindowPickerElement::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name:
        return RegionSelectionView::windowDescription(m_window);
    case QAccessible::Help:
        return RegionSelectionView::tr("Captures this window.");
    default:
        return {};
    }
}

QRect WindowPickerElement::rect() const
{
    // In the overlay's points; a window on another screen lies outside the overlay's bounds.
    if (!m_view)
        return {};
    // The frame is relative to the overlay, while accessibility expects screen coordinates, so
    // only the corner is mapped.
    return QRect(m_view->mapToGlobal(m_window.frame.topLeft()), m_window.frame.size());
}

QAccessible::State WindowPickerElement::state() const
{
    QAccessible::State state;
    state.focusable = false;
    return state;
}

void *WindowPickerElement::interface_cast(QAccessible::InterfaceType type)
{
    // The cast matters: the action interface is the second base, so its address differs from that
    // of this, and a void pointer cannot be adjusted later.
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface *>(this);
    return nullptr;
}

QStringList WindowPickerElement::actionNames() const
{
    return { pressAction() };
}

void WindowPickerElement::doAction(const QString &actionName)
{
    // Other action names are ignored.
    if (actionName != pressAction())
        return;
    qCInfo(lcCapture).noquote() << QStringLiteral("window picked via accessibility: %1").arg(m_window.windowID);
    // The view may be gone or have no callback set; the press is then only logged.
    if (m_view && m_view->onPickWindow)
        m_view->onPickWindow(m_window.windowID);
}

} // namespace tessaly
