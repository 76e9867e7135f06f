#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include <functional>
#include <optional>

namespace tessaly {

// The symbols of buttons, badges, menus, tool palettes and status views. Each case keeps the
// symbol name it was designed with (its raw value) and the freedesktop icon-theme name that
// draws it here. Every theme name exists in the fallback theme the setup script installs
// (breeze), so each case shows an icon on any desktop.
//
// X(case, symbol name, icon-theme name)
#define TESSALY_SF_ICONS(X)                                                               \
    X(closeCircle, "xmark.circle.fill", "window-close")                                  \
    X(close, "xmark", "dialog-close")                                                     \
    X(filterOff, "line.3.horizontal.decrease.circle", "view-filter")                      \
    X(sidebar, "sidebar.leading", "view-split-left-right")                                \
    X(reorder, "chevron.up.chevron.down", "view-sort")                                    \
    X(chevronDown, "chevron.down", "go-down")                                             \
    X(chevronBack, "chevron.backward", "go-previous")                                     \
    X(arrowDown, "arrow.down", "arrow-down")                                              \
    X(photo, "photo", "image-x-generic")                                                  \
    X(cameraViewfinder, "camera.viewfinder", "camera-photo")                              \
    X(macwindow, "macwindow", "window")                                                   \
    X(copy, "doc.on.doc", "edit-copy")                                                    \
    X(trash, "trash", "user-trash")                                                       \
    X(share, "square.and.arrow.up", "document-share")                                     \
    X(refresh, "arrow.clockwise", "view-refresh")                                         \
    X(restore, "arrow.counterclockwise", "document-revert")                               \
    X(deleteForever, "xmark.bin.fill", "edit-delete-shred")                               \
    X(icloudCheck, "checkmark.icloud", "state-ok")                                        \
    X(icloudSlash, "icloud.slash", "state-offline")                                       \
    X(icloudWaiting, "exclamationmark.icloud", "state-warning")                           \
    X(thermalPause, "thermometer.medium", "temperature-normal")                           \
    X(checkmarkCircleFill, "checkmark.circle.fill", "emblem-success")                     \
    X(minusCircleFill, "minus.circle.fill", "list-remove")                                \
    X(checkmark, "checkmark", "dialog-ok-apply")                                          \
    X(errorBadge, "exclamationmark.circle.fill", "dialog-error")                          \
    X(noMarketing, "bell.slash", "notifications-disabled")                                \
    X(lock, "lock.fill", "object-locked")                                                 \
    X(lockOutline, "lock", "lock")                                                        \
    X(pinOutline, "pin", "pin")                                                           \
    X(pinFilled, "pin.fill", "window-pin")                                                \
    X(settingsGeneral, "gearshape.fill", "configure")                                     \
    X(settingsCapture, "rectangle.dashed", "select-rectangular")                          \
    X(settingsAbout, "info.circle", "help-about")                                         \
    X(account, "person.crop.circle", "user-identity")                                     \
    X(storage, "externaldrive", "drive-harddisk")                                         \
    X(privateContent, "eye.slash", "view-hidden")                                         \
    X(intelligence, "brain", "tools-wizard")                                              \
    X(diagnostics, "stethoscope", "utilities-system-monitor")                             \
    X(documentText, "doc.text", "text-x-generic")                                         \
    X(actionButton, "bolt.fill", "system-run")                                            \
    X(freeUpShortcuts, "keyboard", "input-keyboard")                                      \
    X(openApp, "arrow.up.forward.app", "window-new")                                      \
    X(power, "power", "system-shutdown")                                                  \
    X(more, "ellipsis", "overflow-menu")                                                  \
    X(eye, "eye", "view-visible")                                                         \
    X(folder, "folder", "folder")                                                         \
    X(peopleInvite, "person.crop.circle.badge.plus", "list-add-user")                     \
    X(sparkles, "sparkles", "draw-star")                                                  \
    X(debugLadybug, "ladybug", "tools-report-bug")                                        \
    X(selectTool, "arrow.up.and.down.and.arrow.left.and.right", "transform-move")         \
    X(pencil, "pencil", "draw-freehand")                                                  \
    X(highlighter, "highlighter", "draw-highlight")                                       \
    X(undo, "arrow.uturn.backward", "edit-undo")                                          \
    X(redo, "arrow.uturn.forward", "edit-redo")                                           \
    X(arrowTool, "arrow.up.left", "draw-arrow")                                           \
    X(textTool, "textformat", "draw-text")                                                \
    X(shapeTool, "rectangle", "draw-rectangle")                                           \
    X(numberTool, "number.circle", "format-list-ordered")                                 \
    X(ellipseShape, "oval", "draw-ellipse")                                               \
    X(lineShape, "line.diagonal", "draw-line")                                            \
    X(redact, "checkerboard.rectangle", "view-private")                                   \
    X(redactObject, "hand.tap.fill", "edit-select")                                       \
    X(help, "questionmark.circle", "help-contents")                                       \
    X(redactText, "text.redaction", "format-text-strikethrough")                          \
    X(redactFaces, "face.dashed", "edit-image-face-detect")                               \
    X(backgroundRemove, "person.and.background.dotted", "edit-clear")                     \
    X(backgroundBlur, "person.and.background.striped.horizontal", "blurfx")               \
    X(imageActions, "wand.and.sparkles", "tools-wizard")                                  \
    X(clearAll, "eraser", "draw-eraser")                                                  \
    X(eyedropper, "eyedropper", "color-picker")                                           \
    X(eyedropperActive, "eyedropper.full", "color-picker-white")                          \
    X(redactStyleBlur, "drop.fill", "blurfx")                                             \
    X(redactStylePixelate, "circle.grid.3x3.fill", "kstars_grid")                         \
    X(fillCircle, "circle.fill", "draw-circle")                                           \
    X(outlineCircle, "circle", "draw-circle")                                             \
    X(fillSquare, "square.fill", "format-fill-color")                                     \
    X(outlineSquare, "square", "draw-rectangle")                                          \
    X(strokeThin, "minus", "draw-line")                                                   \
    X(strokeThick, "scribble.variable", "draw-brush")                                     \
    X(cropTool, "crop", "transform-crop")                                                 \
    X(search, "magnifyingglass", "edit-find")                                             \
    X(link, "link", "insert-link")                                                        \
    X(sourceAll, "square.grid.2x2", "view-grid")                                          \
    X(sourceAllFill, "square.grid.2x2.fill", "view-grid-symbolic")                        \
    X(sourceMac, "desktopcomputer", "computer")                                           \
    X(sourceIPhone, "iphone", "smartphone")                                               \
    X(sourceIPad, "ipad", "tablet")                                                       \
    X(sourceWatch, "applewatch", "chronometer")                                           \
    X(sourceCarPlay, "car.fill", "car")                                                   \
    X(uploadFill, "arrow.up.circle.fill", "cloud-upload")                                 \
    X(downloadFill, "arrow.down.circle.fill", "cloud-download")                           \
    X(captureRegion, "viewfinder", "transform-crop-and-resize")                           \
    X(captureFull, "display", "video-display")                                            \
    X(scrollingCapture, "scroll", "arrow-down-double")                                    \
    X(scrollingCaptureActive, "arrow.down.doc", "go-bottom")                              \
    X(scrollCue, "computermouse", "input-mouse")                                          \
    X(swipeUpCue, "arrow.up", "arrow-up")                                                 \
    X(warningTriangle, "exclamationmark.triangle", "dialog-warning")

enum class SymbolIcon {
#define TESSALY_SF_CASE(name, symbol, theme) name,
    TESSALY_SF_ICONS(TESSALY_SF_CASE)
#undef TESSALY_SF_CASE
};

inline constexpr int symbolIconCount = 0
#define TESSALY_SF_COUNT(name, symbol, theme) +1
    TESSALY_SF_ICONS(TESSALY_SF_COUNT)
#undef TESSALY_SF_COUNT
    ;

// The symbol name (the case's raw value).
QString symbolIconRawValue(SymbolIcon icon);
// The case of a symbol name; none for any other text.
std::optional<SymbolIcon> symbolIconFromRawValue(const QString &rawValue);
// The icon-theme name that draws the case.
QString symbolIconThemeName(SymbolIcon icon);
// The case's icon from the current icon theme (the installed fallback theme when the current one
// lacks it).
QIcon symbolIconImage(SymbolIcon icon);
// `pixmap`'s shape filled with `color` (the symbol's own colours give way to ours); a white glyph
// drawn on a coloured shape stays cut out of it.
QPixmap tintedPixmap(QPixmap pixmap, const QColor &color);
// The icon `image` makes drawn in `color` at `size` pixels, kept in Qt's pixmap cache under
// `identity` (which names the icon), the size, the colour and the icon theme.
QPixmap keptTintedIcon(const QString &identity, const QColor &color, int size, qreal devicePixelRatio,
    const std::function<QIcon()> &image);
// The case drawn in one colour at `size` pixels.
QPixmap symbolIconTinted(SymbolIcon icon, const QColor &color, int size, qreal devicePixelRatio = 1);
// The case drawn in one tint at 0.72 opacity at `size` pixels, the way close buttons draw it.
QPixmap symbolIconPaletteImage(SymbolIcon icon, const QColor &tint, int size, qreal devicePixelRatio = 1);

// Sets the fallback icon theme once: the icon theme the setup script installs ("breeze"), and makes
// it the theme outright when the desktop names none. Main thread, before the first icon is drawn.
void installIconThemeFallback();

} // namespace tessaly
