#include "tessaly/Onboarding/OnboardingWindow.h"

#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/Onboarding/OnboardingFlow.h"
#include "Core/Logging.h"
#include "tessaly/UIKit/FocusRing.h"
#include "tessaly/UIKit/KeptDrawing.h"

#include <QAbstractButton>
#include <QApplication>

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcOnboarding)

namespace {

// The close button's icon, made once per style and kept on it (it goes with the style): a new
// icon each time would load and scale its pictures again at every presentation of the window.
QIcon closeIcon(QStyle *style)
{
    static const char keptIcon[] = "tessalyOnboardingCloseIcon";
    QIcon icon = style->property(keptIcon).value<QIcon>();
    if (icon.isNull()) {
        icon = style->standardIcon(QStyle::SP_TitleBarCloseButton);
        style->setProperty(keptIcon, QVariant::fromValue(icon));
    }
    return icon;
}

// The close button's size hint, kept on the style with the font it was measured in: a new button
// measures a stand-in text for it (it shows only an icon), laid out glyph by glyph at every
// presentation of the window.
QSize closeSize(QPushButton *button)
{
    static const char keptSize[] = "tessalyOnboardingCloseSize";
    QStyle *style = button->style();
    const QVariantList kept = style->property(keptSize).toList();
    if (kept.size() == 2 && kept.at(0).value<QFont>() == button->font())
        return kept.at(1).toSize();
    const QSize size = button->sizeHint();
    style->setProperty(keptSize, QVariantList { QVariant::fromValue(button->font()), size });
    return size;
}

} // namespace

OnboardingWindow::OnboardingWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("tessalyOnboardingWindow"));
    KeptDrawing::markDrawsNothing(this);
    setWindowTitle(tr("Tessaly"));
    setAccessibleName(tr("Tessaly onboarding"));
    setFixedSize(contentSize);

    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("onboardingClose"));
    m_close->setIcon(closeIcon(style()));
    m_close->setFlat(true);
    m_close->setToolTip(tr("Close (Esc)"));
    m_close->setAccessibleName(tr("Close"));
    m_close->setAccessibleDescription(
        tr("Puts the introduction away; it opens again on this page the next time Tessaly starts"));
    m_close->setFocusPolicy(Qt::TabFocus);
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    FocusRing::install(m_close);
    // Where the keyboard is, for the log: which button Return or Space presses, and where it is
    // on the screen.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { logFocus(now); });
    connect(&FocusRing::shared(), &FocusRing::ringDrawn, this, [this](QWidget *button) {
        if (button->window() == this)
            qCInfo(lcOnboarding).noquote() << "onboarding focus ring drawn on" << button->objectName();
    });
}

void OnboardingWindow::logFocus(QWidget *now, const char *when) const
{
    auto *button = qobject_cast<QAbstractButton *>(now);
    if (!button || button->window() != this)
        return;
    const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());
    qCInfo(lcOnboarding).noquote() << QStringLiteral("onboarding focus on %1 at %2,%3 %4x%5%6")
                                          .arg(button->objectName())
                                          .arg(global.x())
                                          .arg(global.y())
                                          .arg(global.width())
                                          .arg(global.height())
                                          .arg(QLatin1String(when));
}

OnboardingWindow::~OnboardingWindow()
{
    // The pages hold the engine by reference: they go before the engine's owner lets it go.
    delete m_flow.data();
}

void OnboardingWindow::setEngine(OnboardingEngine *engine, const OnboardingPageServices &services)
{
    delete m_flow.data();
    m_engine = engine;
    if (!engine)
        return;
    m_flow = new OnboardingFlow(*engine, services, this);
    connect(m_flow, &OnboardingFlow::pageSettled, this, [this] { logFocus(focusWidget(), " (settled)"); });
    m_flow->move(0, 0);
    m_flow->show();
    m_close->raise();
    resizeEvent(nullptr);
    m_flow->focusCurrentPage();
}

OnboardingFlow *OnboardingWindow::flow() const
{
    return m_flow;
}

QWidget *OnboardingWindow::currentPage() const
{
    return m_flow ? m_flow->currentPage() : nullptr;
}

QPushButton *OnboardingWindow::defaultButton() const
{
    QWidget *page = currentPage();
    if (!page)
        return nullptr;
    const QList<QPushButton *> buttons = page->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->isDefault() && button->isVisibleTo(page) && button->isEnabled())
            return button;
    }
    return nullptr;
}

void OnboardingWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (QPushButton *button = defaultButton()) {
                button->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

void OnboardingWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    Q_EMIT closedByUser();
}

void OnboardingWindow::resizeEvent(QResizeEvent *event)
{
    if (event)
        QWidget::resizeEvent(event);
    const QSize hint = closeSize(m_close);
    m_close->setGeometry(width() - hint.width() - 8, 8, hint.width(), hint.height());
}

void OnboardingWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void OnboardingWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

} // namespace tessaly
