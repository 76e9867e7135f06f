#include "tessaly/Onboarding/AboutWindow.h"

#include "tessaly/Onboarding/AboutView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace tessaly {

namespace {
QPointer<AboutWindow> &remembered()
{
    static QPointer<AboutWindow> window;
    return window;
}
} // namespace

AboutWindow::AboutWindow(Hooks hooks, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("tessalyAboutWindow"));
    setWindowTitle(tr("About Tessaly"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(contentSize);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new AboutView(this));
}

AboutWindow *AboutWindow::current()
{
    return remembered();
}

AboutWindow *AboutWindow::showAboutWindow(const Hooks &hooks)
{
    AboutWindow *window = remembered();
    if (!window || !window->isVisible()) {
        window = new AboutWindow(hooks);
        remembered() = window;
        if (hooks.place) {
            hooks.place(window, contentSize);
        } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), contentSize);
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
        if (hooks.track)
            hooks.track(window);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void AboutWindow::closeEvent(QCloseEvent *event)
{
    if (m_hooks.untrack)
        m_hooks.untrack(this);
    QWidget::closeEvent(event);
}

} // namespace tessaly
