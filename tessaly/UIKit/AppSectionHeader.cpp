/*
 * Builds a section heading that sets its ink at construction and again whenever the colour scheme
 * changes.
 */
#include "tessaly/UIKit/AppSectionHeader.h"

#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"

namespace tessaly {

AppSectionHeader::AppSectionHeader(const QString &title, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(title);
    setAccessibleName(title);
    QFont font = AppFont::headline();
    font.setCapitalization(QFont::MixedCase);
    setFont(font);
    auto applyInk = [this] {
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, AppColor::ink());
        setPalette(palette);
    };
    applyInk();
    // With this as the context object, the connection ends when the header is destroyed, before
    // the lambda could use it.
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, applyInk);
}

} // namespace tessaly
