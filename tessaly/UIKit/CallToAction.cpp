#include "tessaly/UIKit/CallToAction.h"

#include "tessaly/UIKit/DesignTokens.h"

#include <QPushButton>

namespace tessaly {

namespace {
// A large control: taller than a dialog button, with room around its title.
void styleLarge(QPushButton &button, const QColor &fill, const QColor &text)
{
    button.setFont(AppFont::bodyMedium());
    button.setMinimumHeight(32);
    QPalette palette = button.palette();
    palette.setColor(QPalette::Button, fill);
    palette.setColor(QPalette::ButtonText, text);
    button.setPalette(palette);
    if (button.accessibleName().isEmpty())
        button.setAccessibleName(button.text().remove(QLatin1Char('&')));
}
} // namespace

void CallToAction::primary(QPushButton &button)
{
    styleLarge(button, AppColor::accent(), AppColor::white());
}

void CallToAction::secondary(QPushButton &button)
{
    styleLarge(button, AppColor::secondaryWash(), AppColor::ink());
}

void CallToAction::adaptive(QPushButton &button, bool isPrimary)
{
    if (isPrimary)
        primary(button);
    else
        secondary(button);
}

} // namespace tessaly
