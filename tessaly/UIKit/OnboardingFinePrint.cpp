/*
 * Builds a centred, wrapping label whose accent colour is written into its palette, once at
 * construction and again at each colour scheme change.
 */
#include "tessaly/UIKit/OnboardingFinePrint.h"

#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"

namespace tessaly {

OnboardingFinePrint::OnboardingFinePrint(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    // Keeps a text such as "<b>" from being read as markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    setAccessibleName(text);
    setFont(AppFont::caption2Semibold());
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setContentsMargins(0, spaceAbove, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setWordWrap(true); // after the size policy: it marks the policy height-for-width
    applyColor();
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, &OnboardingFinePrint::applyColor);
}

void OnboardingFinePrint::applyColor()
{
    // Starts from the label's current palette so its other roles survive.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, AppColor::accent());
    setPalette(palette);
}

} // namespace tessaly
