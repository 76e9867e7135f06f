/*
 * Shows or hides the outcome of an action, driven by one optional kind. An empty kind means there
 * is no result: the line is hidden, text() is empty and painting does nothing. Showing a result
 * stores the kind before painting, because the icon and colour are chosen from it.
 */
#include "tessaly/Settings/SettingsResultLine.h"

#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace tessaly {

SettingsResultLine::SettingsResultLine(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_icon = new QLabel(this);
    m_icon->setAccessibleName(QString());
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFont(AppFont::caption());
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    setVisible(false);
}

// This overload hides QWidget::show(), which is why visibility goes through setVisible() here.
void SettingsResultLine::show(Kind kind, const QString &text)
{
    m_kind = kind;
    m_text->setText(text);
    setAccessibleName(text);
    paintIcon();
    setVisible(true);
}

void SettingsResultLine::clear()
{
    m_kind.reset();
    m_text->clear();
    setVisible(false);
}

QString SettingsResultLine::text() const
{
    return m_kind ? m_text->text() : QString();
}

void SettingsResultLine::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The tint is baked into the pixmap and the label's palette, so both are redone when the theme
    // changes. Painting sets the palette of the child label only, so it does not trigger this
    // handler again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        paintIcon();
}

void SettingsResultLine::paintIcon()
{
    if (!m_kind)
        return;
    const bool ok = *m_kind == Kind::success;
    const QColor tint = ok ? AppColor::green() : AppColor::red();
    m_icon->setPixmap(symbolIconTinted(ok ? SymbolIcon::checkmarkCircleFill : SymbolIcon::errorBadge, tint,
        QFontMetrics(AppFont::caption()).height(), devicePixelRatioF()));
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, tint);
    m_text->setPalette(palette);
}

} // namespace tessaly
