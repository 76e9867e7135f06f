/*
 * Lays out a heading above a card that hosts the library limit controls, and paints the card's
 * background itself. The environment passes straight through to those controls, and the widgets
 * are owned through Qt parenting. The card is a plain widget used for its geometry, which the
 * paint handler reads after layout has placed it.
 */
#include "tessaly/Maintenance/LibrarySettingsSection.h"

#include "tessaly/UIKit/AppSectionHeader.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/GlassSurface.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tessaly {

LibrarySettingsSection::LibrarySettingsSection(
    LibraryCapSettingsContent::Environment environment, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tessalyLibrarySettingsSection"));
    setAccessibleName(tr("Library"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new AppSectionHeader(tr("Library"), this));
    m_card = new QWidget(this);
    auto *cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    m_libraryCap = new LibraryCapSettingsContent(std::move(environment), m_card);
    cardLayout->addWidget(m_libraryCap);
    layout->addWidget(m_card);
    // Fixed vertically, so spare height in the window does not stretch the card.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void LibrarySettingsSection::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card is a direct child, so its geometry is already in this widget's coordinates.
    // Children paint after their parent, which puts the controls on top of this surface.
    GlassSurface::paint(painter, QRectF(m_card->geometry()), 12, AppColor::card());
}

} // namespace tessaly
