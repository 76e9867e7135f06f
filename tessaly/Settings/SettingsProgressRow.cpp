/*
 * Lays out the busy indicator, the label and a stretch in one row. The spoken label goes to both
 * the indicator and the row, while label() returns the visible text.
 */
#include "tessaly/Settings/SettingsProgressRow.h"

#include "tessaly/Settings/SettingsText.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace tessaly {

SettingsProgressRow::SettingsProgressRow(const QString &label, const QString &spokenLabel, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(SettingsText::busyIndicator(spokenLabel, this));
    m_label = new QLabel(label, this);
    // Plain text stops QLabel from detecting and rendering markup in the label.
    m_label->setTextFormat(Qt::PlainText);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, AppColor::secondary());
    m_label->setPalette(palette);
    row->addWidget(m_label);
    row->addStretch(1);
    setAccessibleName(spokenLabel);
}

QString SettingsProgressRow::label() const
{
    return m_label->text();
}

} // namespace tessaly
