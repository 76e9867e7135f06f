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
    // The fill is a thin wash over whatever the window shows, so the title's colour follows the
    // window the button sits on, not the scheme the tokens guess: dark text on a dark window
    // would be unreadable.
    const bool darkWindow = button.palette().color(QPalette::Window).lightnessF() < 0.5;
    const AppColor::Scheme scheme = darkWindow ? ColorScheme::dark : ColorScheme::light;
    styleLarge(button, AppColor::secondaryWash(scheme), AppColor::ink(scheme));
}

void CallToAction::adaptive(QPushButton &button, bool isPrimary)
{
    if (isPrimary)
        primary(button);
    else
        secondary(button);
}

} // namespace tessaly
