#pragma once

// The design tokens of the whole interface: colours, fonts, strokes, shadow steps, motion,
// metrics. Interface code takes every colour, font, stroke and shadow from here by name, never
// a literal value.
//
// Light and dark. Each asset colour has a light and a dark value (below in DesignTokens.cpp);
// the scheme is AppTheme::shared(), which follows the desktop's preference: the freedesktop
// Settings portal's "color-scheme" where a portal answers, else the Qt palette.
//
// Materials. The desktop we run on has no behind-window blur that Qt can ask for, so every
// material becomes a plain fill:
//   ultra-thin material  -> AppColor::card() at 0.72 opacity (translucent over the canvas)
//   thin material        -> AppColor::card() at 0.86 opacity
//   regular glass        -> the surface's opaque fill (AppColor::card() unless a caller names one)
//   toast card backdrop  -> black at 0.72 (unchanged: it never was a material)
// Translucent fills need a window with Qt::WA_TranslucentBackground and a compositor; without a
// compositor the X server shows them over black, which is why the opaque fill stays the default.
//
// Sizes are in device-independent pixels; text sizes follow the desktop's font size, scaled
// from the body style the way the original text styles relate to each other.

#include "Platform/Appearance/ColorScheme.h"
#include "tessaly/UIKit/Spring.h"

#include <QColor>
#include <QFont>

#include <optional>

namespace tessaly {

// Colours of the app's surfaces. Each takes the scheme to resolve in; without one the current
// AppTheme scheme.
struct AppColor {
    using Scheme = std::optional<ColorScheme>;
    static QColor accent(Scheme scheme = {});
    static QColor white();
    static QColor background(Scheme scheme = {});
    static QColor card(Scheme scheme = {});
    static QColor thumbnailWell(Scheme scheme = {});
    static QColor ink(Scheme scheme = {});
    static QColor green(Scheme scheme = {});
    static QColor success(Scheme scheme = {}) { return green(scheme); }
    static QColor yellow(Scheme scheme = {});
    static QColor red(Scheme scheme = {});
    static QColor destructive(Scheme scheme = {}) { return red(scheme); }
    static QColor warning(Scheme scheme = {});
    // sRGB E04B00.
    static QColor error();
    static QColor secondary(Scheme scheme = {});
    static QColor primary(Scheme scheme = {});
    static QColor accentTint(Scheme scheme = {});
    static QColor inkHairline(Scheme scheme = {});
    static QColor secondaryFaint(Scheme scheme = {});
    static QColor scrim();
    static QColor primaryWash(Scheme scheme = {});
    static QColor secondaryWash(Scheme scheme = {});
    static QColor selectionDim();
};

struct EditorColor {
    using Scheme = std::optional<ColorScheme>;
    static QColor background(Scheme scheme = {}) { return AppColor::background(scheme); }
    static QColor card(Scheme scheme = {}) { return AppColor::card(scheme); }
    static QColor ink(Scheme scheme = {}) { return AppColor::ink(scheme); }
    static QColor inkSecondary(Scheme scheme = {});
    static QColor inkFaint(Scheme scheme = {});
    static QColor accentWash(Scheme scheme = {});
    static QColor primaryMuted(Scheme scheme = {});
};

// A colour at an opacity (multiplied into its own alpha).
QColor withOpacity(QColor color, qreal opacity);
// `color` mixed towards `target` by `fraction` (the share of target) in the OKLab perceptual space.
QColor mixPerceptual(const QColor &color, const QColor &target, qreal fraction);

enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, subheadline, footnote, caption, caption2 };

struct AppFont {
    static QFont titleBlack();
    static QFont title3Semibold();
    static QFont headline();
    static QFont body();
    static QFont subheadline();
    static QFont caption();
    static QFont captionMedium();
    static QFont footnoteMedium();
    static QFont bodyMedium();
    static QFont subheadlineBold();
    static QFont caption2Bold();
    static QFont caption2Semibold();
    static QFont footnoteSemibold();
    static QFont footnoteBold();
    // A system font of `points` at the body style's scale.
    static QFont system(qreal points, QFont::Weight weight = QFont::Normal);
    // How much larger than the original 13 pt body the desktop's font is (headline-scaled metrics).
    static qreal scale();
};

// The height of one line of `style` as the desktop's font draws it, for rows sized by text:
// subheadline, footnote and caption have their own sizes, every other style measures as body.
int textStyleLineHeight(TextStyle style);

struct AppStroke {
    QColor color;
    qreal width = 1;
    static AppStroke hairline();
    static AppStroke accent();
    static AppStroke accentThin();
    static AppStroke accentBold();
};

struct AppShadow {
    struct Step {
        QColor color;
        qreal radius = 0;
        qreal yOffset = 0;
        friend bool operator==(const Step &, const Step &) = default;
    };
    static Step low();
    static Step medium();
    static Step high();
};

// The kit's motion: two timed fades (milliseconds) and the springs (see Spring.h; every
// spring starts at rest and hands over without blending).
struct AppMotion {
    static constexpr int fade = 400; // ease in and out
    static constexpr int fadeOut = 450; // ease out
    static constexpr Spring standard { 0.4, 0.72 };
    static constexpr Spring quick { 0.35, 0.72 };
    static constexpr Spring snappy { 0.3, 0.7 };
    static constexpr Spring gentle { 0.42, 0.82 };
    static constexpr Spring settle { 0.5, 0.85 };
    // Toast cards: arriving, leaving and being dismissed, and springing back after a short drag.
    static constexpr Spring toastChange { 0.22, 1.0 };
    static constexpr Spring toastReturn { 0.3, 1.0 };
    static QEasingCurve fadeCurve() { return QEasingCurve(QEasingCurve::InOutQuad); }
    static QEasingCurve fadeOutCurve() { return QEasingCurve(QEasingCurve::OutQuad); }
};

struct AppMetrics {
    static constexpr int anchorTabWidth = 33;
};

} // namespace tessaly
