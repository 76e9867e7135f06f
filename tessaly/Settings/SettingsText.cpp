#include "tessaly/Settings/SettingsText.h"

#include "tessaly/UIKit/DesignTokens.h"

#include <QLabel>

namespace tessaly {

QLabel *SettingsText::caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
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

} // namespace tessaly
