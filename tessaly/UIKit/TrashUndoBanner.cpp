#include "tessaly/UIKit/TrashUndoBanner.h"

#include "Platform/Windowing/WindowHints.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/GlassSurface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace tessaly {

TrashUndoBanner::TrashUndoBanner(Clock &clock, QString message, std::function<void()> onUndo, QWidget *parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_onUndo(std::move(onUndo))
{
    if (!parent) {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
            | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        setAttribute(Qt::WA_TranslucentBackground);
        winId();
        WindowHints::setOnAllDesktops(*windowHandle());
    }
    setAccessibleName(tr("Undo banner"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 4);
    layout->setSpacing(8);

    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(AppFont::caption());
    layout->addWidget(m_message);

    m_undo = new QPushButton(tr("Undo"), this);
    m_undo->setFlat(true);
    m_undo->setFont(AppFont::captionMedium());
    m_undo->setAccessibleName(tr("Undo"));
    m_undo->setCursor(Qt::PointingHandCursor);
    if (!parent)
        m_undo->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_undo);
    connect(m_undo, &QPushButton::clicked, this, &TrashUndoBanner::undo);

    auto applyColours = [this] {
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, AppColor::ink());
        m_message->setPalette(palette);
        palette.setColor(QPalette::ButtonText, AppColor::accent());
        m_undo->setPalette(palette);
        update();
    };
    applyColours();
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, applyColours);

    setMessage(message);
    setVisible(false);
}

QString TrashUndoBanner::message() const
{
    return m_message->text();
}

void TrashUndoBanner::setMessage(const QString &message)
{
    m_message->setText(message);
    m_message->setAccessibleName(message);
    adjustSize();
}

void TrashUndoBanner::setPresented(bool presented)
{
    if (presented == m_presented)
        return;
    m_presented = presented;
    // Keyed to the flag: every change ends the running count; turning on starts a new one.
    m_presentation.cancel();
    if (presented) {
        m_presentation = m_clock.scheduleAfter(presentationTime, this, [this] { setPresented(false); });
    }
    setVisible(presented);
    Q_EMIT presentedChanged(presented);
}

void TrashUndoBanner::undo()
{
    setPresented(false);
    if (m_onUndo)
        m_onUndo();
}

void TrashUndoBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    GlassSurface::paint(painter, QRectF(rect()), 6, AppColor::card());
}

} // namespace tessaly
