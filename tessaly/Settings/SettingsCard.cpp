/*
 * Stacks a section header over a body widget and paints the card surface behind that body. Rows go
 * into the body's own layout, so the body grows with them and the painted area follows its
 * geometry. The header lies outside the surface.
 */
#include "tessaly/Settings/SettingsCard.h"

#include "tessaly/UIKit/AppSectionHeader.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/GlassSurface.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tessaly {

SettingsCard::SettingsCard(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
{
    setAccessibleName(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new AppSectionHeader(title, this));
    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    // The same padding constant gives the minimum height below: 12 above and 12 below make 24 for
    // a body without rows.
    m_bodyLayout->setContentsMargins(padding, padding, padding, padding);
    m_bodyLayout->setSpacing(12);
    m_bodyLayout->setAlignment(Qt::AlignTop);
    // An empty body keeps its padding: the surface never collapses to nothing.
    m_body->setMinimumHeight(2 * padding);
    layout->addWidget(m_body);
    // Maximum caps the height at the size hint, so spare room on a page does not stretch the card.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void SettingsCard::addRow(QWidget *row)
{
    // The layout makes the row a child of the body, which then deletes it.
    m_bodyLayout->addWidget(row);
}

void SettingsCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Child widgets paint after their parent, so the surface ends up beneath the rows.
    GlassSurface::paint(painter, QRectF(m_body->geometry()), cornerRadius, AppColor::card());
}

} // namespace tessaly
