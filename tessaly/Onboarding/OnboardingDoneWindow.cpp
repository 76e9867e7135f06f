#include "tessaly/Onboarding/OnboardingDoneWindow.h"

#include "tessaly/Onboarding/OnboardingDoneContent.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tessaly {

OnboardingDoneWindow::OnboardingDoneWindow(OnboardingDoneSetup setup, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QLatin1String(objectName));
    setWindowTitle(tr("Tessaly"));
    setAccessibleName(tr("Tessaly: you're all set"));
    setFixedSize(contentSize);

    m_close = new QPushButton(this);
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_close->setFlat(true);
    m_close->setToolTip(tr("Close"));
    m_close->setAccessibleName(tr("Close"));
    m_close->setFocusPolicy(Qt::TabFocus);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    auto *top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(m_close);

    m_content = new OnboardingDoneContent(std::move(setup), this);
    connect(m_content, &OnboardingDoneContent::finished, this, &OnboardingDoneWindow::finish);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(36, 12, 36, 28);
    layout->setSpacing(16);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addWidget(m_content, 1);
    setTabOrder(m_content->startButton(), m_close);
    setFocusProxy(m_content);
}

void OnboardingDoneWindow::dismiss()
{
    m_finished = true;
    close();
}

void OnboardingDoneWindow::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished();
}

void OnboardingDoneWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_Escape:
            m_content->later();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_content->start();
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

void OnboardingDoneWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    finish();
}

void OnboardingDoneWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void OnboardingDoneWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

} // namespace tessaly
