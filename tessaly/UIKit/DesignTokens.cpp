/*
 * Turns token names into concrete colours, fonts, strokes and shadow steps at the moment of the
 * call. A colour goes from its light and dark pair through the scheme choice, and the weaker tints
 * multiply an opacity onto the result. Fonts start from the desktop's own font and are rescaled,
 * so line heights follow the same setting. The results are plain values: a caller that keeps one
 * must ask again after the scheme or the font changes.
 */
#include "tessaly/UIKit/DesignTokens.h"

#include "tessaly/UIKit/AppTheme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

// An explicit scheme wins over the theme's. The argument of value_or is evaluated first, so the
// shared theme is reached even when a scheme is given.
ColorScheme resolve(AppColor::Scheme scheme)
{
    return scheme.value_or(AppTheme::shared().colorScheme());
}

QColor pick(AppColor::Scheme scheme, QRgb light, QRgb dark)
{
    // fromRgb ignores the alpha byte and gives an opaque colour, so a translucent token has to go
    // through withOpacity.
    return QColor::fromRgb(resolve(scheme) == ColorScheme::dark ? dark : light);
}

// sRGB <-> OKLab (Björn Ottosson's matrices).
struct Lab {
    double l, a, b;
};
// Undoes the sRGB curve for one channel in 0 to 1, since the matrices below hold for linear light.
// A channel of 0.5 becomes about 0.214.
double toLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double toGamma(double c)
{
    // A mix in OKLab can land slightly outside what sRGB can show; clamping brings each channel
    // back into range.
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}
Lab toOklab(const QColor &color)
{
    const double r = toLinear(color.redF()), g = toLinear(color.greenF()), b = toLinear(color.blueF());
    // The weights in each of these three rows add up to 1, so a grey gives l = m = s, and its a
    // and b come out at practically 0.
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return { 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
        1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
        0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s };
}
QColor fromOklab(const Lab &lab, qreal alpha)
{
    // Cubing reverses the cube roots in toOklab. The matrices here are the inverses of the ones
    // there, so the two functions can only change together.
    const double l = std::pow(lab.l + 0.3963377774 * lab.a + 0.2158037573 * lab.b, 3);
    const double m = std::pow(lab.l - 0.1055613458 * lab.a - 0.0638541728 * lab.b, 3);
    const double s = std::pow(lab.l - 0.0894841775 * lab.a - 1.2914855480 * lab.b, 3);
    return QColor::fromRgbF(float(toGamma(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s)),
        float(toGamma(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s)),
        float(toGamma(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)), float(alpha));
}

QFont styled(qreal originalPoints, QFont::Weight weight)
{
    return AppFont::system(originalPoints, weight);
}

} // namespace

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor mixPerceptual(const QColor &color, const QColor &target, qreal fraction)
{
    const Lab a = toOklab(color), b = toOklab(target);
    // Fractions outside 0 to 1 stop at the end colours instead of extrapolating. Alpha runs along
    // the same t: an opaque colour mixed half way to a fully transparent one ends at 0.5.
    const double t = std::clamp(fraction, 0.0, 1.0);
    return fromOklab({ a.l + (b.l - a.l) * t, a.a + (b.a - a.a) * t, a.b + (b.b - a.b) * t },
        color.alphaF() + (target.alphaF() - color.alphaF()) * t);
}

// The asset colours, light and dark.
QColor AppColor::accent(Scheme s) { return pick(s, 0xFF2F6BF0, 0xFF5C8DFF); }
QColor AppColor::white() { return QColor(Qt::white); }
QColor AppColor::background(Scheme s) { return pick(s, 0xFFF5F5F7, 0xFF1C1C1E); }
QColor AppColor::card(Scheme s) { return pick(s, 0xFFFFFFFF, 0xFF2C2C2E); }
QColor AppColor::thumbnailWell(Scheme s) { return pick(s, 0xFFE8E8ED, 0xFF242427); }
QColor AppColor::ink(Scheme s) { return pick(s, 0xFF1D1D1F, 0xFFF2F2F7); }
QColor AppColor::green(Scheme s) { return pick(s, 0xFF248A3D, 0xFF32D74B); }
QColor AppColor::yellow(Scheme s) { return pick(s, 0xFFF5C400, 0xFFFFD60A); }
QColor AppColor::red(Scheme s) { return pick(s, 0xFFD70015, 0xFFFF453A); }
QColor AppColor::warning(Scheme s) { return pick(s, 0xFFC93400, 0xFFFF9F0A); }
QColor AppColor::error()
{
    // Parsed once, on the first call; the same value serves both schemes.
    static const QColor color = QColor::fromString(QStringLiteral("#E04B00"));
    return color;
}
// The system's secondary label colour: primary text at reduced strength.
QColor AppColor::secondary(Scheme s) { return withOpacity(primary(s), 0.55); }
QColor AppColor::primary(Scheme s) { return pick(s, 0xFF000000, 0xFFFFFFFF); }
QColor AppColor::accentTint(Scheme s) { return withOpacity(accent(s), 0.25); }
QColor AppColor::inkHairline(Scheme s) { return withOpacity(ink(s), 0.15); }
// Opacities multiply along the chain: 0.55 from secondary times 0.3 leaves about 0.165, so a
// change to secondary shifts this colour and secondaryWash too.
QColor AppColor::secondaryFaint(Scheme s) { return withOpacity(secondary(s), 0.3); }
QColor AppColor::scrim() { return withOpacity(Qt::black, 0.25); }
QColor AppColor::primaryWash(Scheme s) { return withOpacity(primary(s), 0.06); }
QColor AppColor::secondaryWash(Scheme s) { return withOpacity(secondary(s), 0.2); }
QColor AppColor::selectionDim() { return withOpacity(Qt::black, 0.25); }

QColor EditorColor::inkSecondary(Scheme s) { return withOpacity(AppColor::ink(s), 0.68); }
QColor EditorColor::inkFaint(Scheme s) { return withOpacity(AppColor::ink(s), 0.12); }
QColor EditorColor::accentWash(Scheme s) { return withOpacity(AppColor::accent(s), 0.15); }
QColor EditorColor::primaryMuted(Scheme s) { return withOpacity(AppColor::primary(s), 0.45); }

qreal AppFont::scale()
{
    const QFont base = qobject_cast<QApplication *>(QCoreApplication::instance())
        ? QApplication::font()
        : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // pointSizeF is -1 for a font sized in pixels, which would make every scaled size negative; 10
    // points stands in for it.
    const qreal points = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    return points / 13.0;
}

QFont AppFont::system(qreal points, QFont::Weight weight)
{
    QFont font = qobject_cast<QApplication *>(QCoreApplication::instance())
        ? QApplication::font()
        : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // With a 10 point desktop font the scale is 10 / 13, so body gives back 10 points and the 22
    // point title about 16.9.
    font.setPointSizeF(points * scale());
    font.setWeight(weight);
    return font;
}

// The original text styles' sizes: title 22, title3 15, headline 13 semibold, body 13,
// subheadline 11, footnote 10, caption 10, caption2 10.
QFont AppFont::titleBlack() { return styled(22, QFont::Black); }
QFont AppFont::title3Semibold() { return styled(15, QFont::DemiBold); }
QFont AppFont::headline() { return styled(13, QFont::DemiBold); }
QFont AppFont::body() { return styled(13, QFont::Normal); }
QFont AppFont::subheadline() { return styled(11, QFont::Normal); }
QFont AppFont::caption() { return styled(10, QFont::Normal); }
QFont AppFont::captionMedium() { return styled(10, QFont::Medium); }
QFont AppFont::footnoteMedium() { return styled(10, QFont::Medium); }
QFont AppFont::bodyMedium() { return styled(13, QFont::Medium); }
QFont AppFont::subheadlineBold() { return styled(11, QFont::Bold); }
QFont AppFont::caption2Bold() { return styled(10, QFont::Bold); }
QFont AppFont::caption2Semibold() { return styled(10, QFont::DemiBold); }
QFont AppFont::footnoteSemibold() { return styled(10, QFont::DemiBold); }
QFont AppFont::footnoteBold() { return styled(10, QFont::Bold); }

int textStyleLineHeight(TextStyle style)
{
    QFont font;
    switch (style) {
    case TextStyle::subheadline:
        font = AppFont::subheadline();
        break;
    case TextStyle::footnote:
    case TextStyle::caption:
        font = AppFont::caption();
        break;
    default:
        font = AppFont::body();
        break;
    }
    const QFontMetricsF metrics(font);
    // Rounded up so that a row of this height does not cut the line: 15.2 becomes 16.
    return int(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()));
}

AppStroke AppStroke::hairline() { return { AppColor::inkHairline(), 1 }; }
AppStroke AppStroke::accent() { return { withOpacity(AppColor::accent(), 0.35), 1 }; }
AppStroke AppStroke::accentThin() { return { withOpacity(AppColor::accent(), 0.35), 0.5 }; }
AppStroke AppStroke::accentBold() { return { AppColor::accent(), 3 }; }

AppShadow::Step AppShadow::low() { return { withOpacity(Qt::black, 0.06), 0, 1 }; }
AppShadow::Step AppShadow::medium() { return { withOpacity(Qt::black, 0.10), 2, 1 }; }
AppShadow::Step AppShadow::high() { return { withOpacity(Qt::black, 0.28), 6, 2 }; }

} // namespace tessaly
