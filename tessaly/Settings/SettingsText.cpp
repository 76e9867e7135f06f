/*
 * Creates the captions, help texts and busy indicators that the settings cards and rows use.
 */
#include "tessaly/Settings/SettingsText.h"

#include "tessaly/UIKit/DesignTokens.h"

#include <QLabel>
#include <QProgressBar>

namespace tessaly {

QLabel *SettingsText::caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // With QLabel's default format, a text that looks like HTML would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(AppFont::caption());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, AppColor::secondary());
    label->setPalette(palette);
    return label;
}

void SettingsText::setHelp(QWidget *control, const QString &sentence)
{
    control->setToolTip(sentence);
    control->setAccessibleDescription(sentence);
}

QProgressBar *SettingsText::busyIndicator(const QString &spokenLabel, QWidget *parent)
{
    auto *busy = new QProgressBar(parent);
    busy->setRange(0, 0); // indeterminate
    busy->setTextVisible(false);
    busy->setFixedWidth(48);
    // Capped at the height of one caption line, so the bar does not make the row beside it taller.
    busy->setMaximumHeight(QFontMetrics(AppFont::caption()).height());
    busy->setAccessibleName(spokenLabel);
    return busy;
}

} // namespace tessaly
