/*
 * Builds a centred column of symbol, title and description, and colours it from the theme. The
 * labels are created once; restyle() renders the symbol and sets the text colours at the end of
 * construction, on a colour-scheme change and on a move between screens.
 */
#include "tessaly/Maintenance/ContentUnavailableView.h"

#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace tessaly {

ContentUnavailableView::ContentUnavailableView(
    SymbolIcon symbol, const QString &title, const QString &description, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    // This stretch and its equal at the end hold the column in the vertical middle.
    layout->addStretch(1);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    m_title = new QLabel(title, this);
    // Keeps the label from interpreting markup in the text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_description = new QLabel(description, this);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    layout->addWidget(m_icon);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    layout->addStretch(1);
    setMinimumHeight(80);
    setAccessibleName(title);
    setAccessibleDescription(description);
    // With this as context, the connection ends with the widget.
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, [this] { restyle(); });
    restyle();
}

bool ContentUnavailableView::event(QEvent *event)
{
    // A move to a screen of another scale redraws the symbol at its pixels.
    if (event->type() == QEvent::ScreenChangeInternal)
        restyle();
    return QWidget::event(event);
}

// Needs all three labels. One palette copy serves both texts, so the title must receive it before
// the colour is overwritten for the description.
void ContentUnavailableView::restyle()
{
    const QColor secondary = AppColor::secondary();
    m_icon->setPixmap(symbolIconTinted(m_symbol, secondary, 40, devicePixelRatioF()));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, AppColor::ink());
    m_title->setPalette(palette);
    palette.setColor(QPalette::WindowText, secondary);
    m_description->setPalette(palette);
}

} // namespace tessaly
