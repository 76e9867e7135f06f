#include "tessaly/UIKit/OpenPopups.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace tessaly::OpenPopups {

namespace {

// Watches one open popup and asks again once it has gone (hidden, or deleted while shown):
// another may still be open then, the menu a submenu came from.
class PopupWait : public QObject {
public:
    PopupWait(QWidget *popup, QObject *context, std::function<void()> action)
        : QObject(popup)
        , m_context(context)
        , m_action(std::move(action))
    {
        popup->installEventFilter(this);
    }
    ~PopupWait() override { askAgain(); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide) {
            askAgain();
            deleteLater();
        }
        return false;
    }

private:
    void askAgain()
    {
        if (!m_action || !m_context)
            return;
        // Queued: the popup is still the active one while it hides.
        QMetaObject::invokeMethod(
            m_context.data(),
            [context = m_context, action = std::move(m_action)]() mutable {
                if (context)
                    whenNoneIsOpen(context.data(), std::move(action));
            },
            Qt::QueuedConnection);
        m_action = nullptr;
    }

    QPointer<QObject> m_context;
    std::function<void()> m_action;
};

} // namespace

void whenNoneIsOpen(QObject *context, std::function<void()> action)
{
    if (!context || !action)
        return;
    if (QWidget *popup = QApplication::activePopupWidget()) {
        new PopupWait(popup, context, std::move(action));
        return;
    }
    action();
}

} // namespace tessaly::OpenPopups
