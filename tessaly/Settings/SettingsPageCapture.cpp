/*
 * Builds the capture page from two cards: the shortcut rows with a notice about conflicting system
 * shortcuts, and the switches for what happens at a capture. The shortcut rows come from a
 * constant table, so one loop makes them in table order. Settings changes drive the notice, while
 * each switch is bound to its setting through a getter, a setter and a change signal. Closures
 * that outlive the building of the page hold copies of the context or of pointers, not references
 * to locals.
 */
#include "tessaly/Settings/SettingsPages.h"

#include "tessaly/App/AppSettings.h"
#include "tessaly/Settings/CaptureDelayRow.h"
#include "tessaly/Settings/SettingsCard.h"
#include "tessaly/Settings/SettingsContext.h"
#include "tessaly/Settings/SettingsToggleRow.h"

#include "tessaly/Settings/ShortcutLocationHint.h"
#include "tessaly/Settings/ShortcutRowBinding.h"
#include "tessaly/Settings/SystemShortcutConflictNotice.h"
#include "tessaly/SystemIntegration/SystemScreenshotShortcuts.h"
#include <QCheckBox>

#include <QCoreApplication>

namespace tessaly {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SettingsPages", text);
}

// One row of the shortcuts card as plain constants. Title and detail are untranslated source text;
// identifier becomes the row's object name and is never translated.
struct CaptureShortcut {
    ShortcutDigits::Shortcut shortcut;
    SymbolIcon icon;
    const char *title;
    const char *detail;
    const char *identifier;
};

// The table is fixed at compile time, before any translator is loaded, so QT_TRANSLATE_NOOP only
// marks the strings for extraction. tr() looks them up when the card is built.
constexpr CaptureShortcut captureShortcuts[] {
    { ShortcutDigits::Shortcut::fullScreen, SymbolIcon::captureFull,
        QT_TRANSLATE_NOOP("SettingsPages", "Full Screen"),
        QT_TRANSLATE_NOOP(
            "SettingsPages", "Captures your whole display. Also in the panel's top bar and the tray menu."),
        "fullScreenShortcutRow" },
    { ShortcutDigits::Shortcut::region, SymbolIcon::captureRegion,
        QT_TRANSLATE_NOOP("SettingsPages", "Region"),
        QT_TRANSLATE_NOOP("SettingsPages",
            "Drag out the part of the screen you want. Also in the panel's top bar and the tray menu."),
        "regionShortcutRow" },
    { ShortcutDigits::Shortcut::interactive, SymbolIcon::cameraViewfinder,
        QT_TRANSLATE_NOOP("SettingsPages", "Capture Bar"),
        QT_TRANSLATE_NOOP("SettingsPages",
            "Opens the on-screen bar to pick region, window or full screen. Also in the tray menu."),
        "captureBarShortcutRow" },
};

QWidget *shortcutsCard(SettingsContext &context)
{
    auto *card = new SettingsCard(tr("Capture Shortcuts"));
    card->setObjectName(QStringLiteral("settingsCard.captureShortcuts"));
    card->addRow(new ShortcutLocationHint);
    for (const CaptureShortcut &entry : captureShortcuts) {
        // The three rows share one re-register callback, so a change in any of them can renew the
        // capture hot keys together.
        ShortcutSettingRow *row = makeShortcutRow(context, entry.shortcut, entry.icon, tr(entry.title),
            tr(entry.detail), context.registerCaptureHotKeys);
        row->setObjectName(QString::fromLatin1(entry.identifier));
        card->addRow(row);
    }
    // Holds its own copy of the flag function and asks it at every call, so a changed flag counts
    // from the next update. An unset function counts as off.
    const auto flagOn
        = [flag = context.isFeatureEnabled] { return flag && flag(QStringLiteral("show_system_shortcuts")); };
    auto *notice = new SystemShortcutConflictNotice(flagOn,
        [] { return SystemScreenshotShortcuts::systemShortcutsConflict(); },
        { context.openKeyboardShortcutsSettings, context.showShortcutsVideo });
    AppSettings *settings = context.settings;
    // Works out the digits from the current settings each time instead of keeping them. The
    // settings object is held by pointer and has to outlive the notice.
    const auto update = [notice, settings, flagOn] {
        notice->setDigits(ShortcutDigits(*settings, flagOn()).captureDigits());
    };
    // The signals report only later changes, so the first digits are set by hand.
    update();
    // The signals have the same member pointer type, which lets one loop connect them. A new
    // region key, for instance, emits captureRegionKeyCodeChanged and update() sets all the digits
    // again. The connections end with the notice, their receiver.
    for (auto signal : { &AppSettings::captureFullScreenKeyCodeChanged,
             &AppSettings::captureRegionKeyCodeChanged, &AppSettings::captureInteractiveKeyCodeChanged })
        QObject::connect(settings, signal, notice, update);
    card->addRow(notice);
    return card;
}

QWidget *behaviorCard(SettingsContext &context)
{
    auto *card = new SettingsCard(tr("Capture Behavior"));
    card->setObjectName(QStringLiteral("settingsCard.captureBehavior"));
    AppSettings *settings = context.settings;
    card->addRow(new CaptureDelayRow(*settings));

    // The capture service reads both switches at each capture, so they apply from the next one.
    auto *autoCopy = new SettingsToggleRow({ tr("Copy to Clipboard After Capture"),
        tr("Automatically copies the screenshot to your clipboard when a capture completes."),
        tr("Automatically copy captured screenshots to your clipboard"), QStringLiteral("autoCopyToggle") });
    autoCopy->toggle()->setAccessibleDescription(
        tr("When on, every successful capture is placed on the clipboard automatically"));
    // The callback's part is only to record the event; reading and storing the value go through
    // the accessors named here.
    bindToggle(*autoCopy, *settings,
        { &AppSettings::autoCopyAfterCapture, &AppSettings::setAutoCopyAfterCapture,
            &AppSettings::autoCopyAfterCaptureChanged },
        [context](bool on) { trackSettingChanged(context, QStringLiteral("auto_copy_after_capture"), on); });
    card->addRow(autoCopy);

    auto *sound = new SettingsToggleRow(
        { tr("Shutter Sound"), tr("Plays a camera-shutter sound when a capture is taken."),
            tr("Play a camera shutter sound when capturing"), QStringLiteral("shutterSoundToggle") });
    sound->toggle()->setAccessibleDescription(tr("When on, a shutter sound plays on each capture"));
    bindToggle(*sound, *settings,
        { &AppSettings::captureSoundEnabled, &AppSettings::setCaptureSoundEnabled,
            &AppSettings::captureSoundEnabledChanged },
        [context](bool on) { trackSettingChanged(context, QStringLiteral("capture_sound_enabled"), on); });
    card->addRow(sound);
    return card;
}

} // namespace

QWidget *SettingsPages::capture(SettingsContext &context)
{
    // Both cards dereference the settings, so without them the page is an empty column.
    if (!context.settings)
        return column({});
    return column({ shortcutsCard(context), behaviorCard(context) });
}

} // namespace tessaly
