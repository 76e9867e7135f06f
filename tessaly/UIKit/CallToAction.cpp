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
    const QColor window = button.palette().color(QPalette::Window);
    const bool darkWindow = window.lightnessF() < 0.5;
    const AppColor::Scheme scheme = darkWindow ? ColorScheme::dark : ColorScheme::light;
    // The style paints the button colour as it is, alpha and all, over a surface that is not the
    // window (black or white depending on the platform), so the wash is laid over the window's
    // colour here and the fill handed over opaque.
    const QColor wash = AppColor::secondaryWash(scheme);
    const double a = wash.alphaF();
    const QColor fill = QColor::fromRgbF(window.redF() * (1 - a) + wash.redF() * a,
        window.greenF() * (1 - a) + wash.greenF() * a, window.blueF() * (1 - a) + wash.blueF() * a);
    styleLarge(button, fill, AppColor::ink(scheme));
}

void CallToAction::adaptive(QPushButton &button, bool isPrimary)
{
    if (isPrimary)
        primary(button);
    else
        secondary(button);
}

} // namespace tessaly
