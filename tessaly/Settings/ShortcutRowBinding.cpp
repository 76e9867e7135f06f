/*
 * Ties one settings row to the stored shortcuts by filling its set of functions. Each digit read
 * or written goes through a short-lived ShortcutDigits, so the row holds no copy of a digit or of
 * the remote flag. After that, signals from the settings and from the shortcut status make the row
 * read everything again.
 */
#include "tessaly/Settings/ShortcutRowBinding.h"

#include "Telemetry/AnalyticsEvent.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/HotKeys/GlobalShortcutStatus.h"
#include "tessaly/Settings/SettingsContext.h"

#include <QPointer>

namespace tessaly {

namespace {
GlobalShortcutStatus::Shortcut globalShortcut(ShortcutDigits::Shortcut shortcut)
{
    switch (shortcut) {
    case ShortcutDigits::Shortcut::panel:
        return GlobalShortcutStatus::Shortcut::panel;
    case ShortcutDigits::Shortcut::fullScreen:
        return GlobalShortcutStatus::Shortcut::fullScreen;
    case ShortcutDigits::Shortcut::region:
        return GlobalShortcutStatus::Shortcut::region;
    case ShortcutDigits::Shortcut::interactive:
        return GlobalShortcutStatus::Shortcut::interactive;
    }
    return GlobalShortcutStatus::Shortcut::panel;
}
} // namespace

ShortcutSettingRow *makeShortcutRow(const SettingsContext &context, ShortcutDigits::Shortcut shortcut,
    SymbolIcon icon, const QString &title, const QString &detail, std::function<void()> reRegister)
{
    // Kept as a plain pointer by the functions below, so the settings must exist and outlive the
    // row.
    AppSettings *settings = context.settings;
    // An unset flag function counts as the flag being off.
    const auto digits = [settings, flag = context.isFeatureEnabled] {
        return ShortcutDigits(*settings, flag && flag(QStringLiteral("show_system_shortcuts")));
    };
    ShortcutSettingRow::Binding binding;
    binding.choices = [digits, shortcut] { return digits().choices(shortcut); };
    binding.digit = [digits, shortcut] { return digits().digit(shortcut); };
    binding.setDigit = [digits, shortcut](int d) { digits().setDigit(shortcut, d); };
    binding.warning = [digits, shortcut] {
        const ShortcutDigits now = digits();
        return now.warning(now.digit(shortcut));
    };
    binding.onChange = [reRegister = std::move(reRegister)](int) {
        if (reRegister)
            reRegister();
    };
    binding.trackRebound = [track = context.track] {
        if (track)
            track(QString::fromLatin1(AnalyticsEvent::Name::settingChanged),
                { { QStringLiteral("setting_name"), QStringLiteral("hotkey_rebound") } });
    };
    // Without a status both functions stay unset: the row shows no note and keeps its picker. The
    // same holds once the watched status is gone, since the guarded pointer then reads as null.
    if (GlobalShortcutStatus *status = context.shortcutStatus) {
        QPointer<GlobalShortcutStatus> watched(status);
        const GlobalShortcutStatus::Shortcut named = globalShortcut(shortcut);
        binding.bindingNote = [watched, named] { return watched ? watched->note(named) : QString(); };
        binding.keysChosenHere = [watched] { return !watched || watched->keysChosenHere(); };
    }
    // Made without a parent, so the caller has to put it in a widget's layout or own it.
    auto *row = new ShortcutSettingRow(icon, title, detail, std::move(binding));
    if (context.shortcutStatus)
        QObject::connect(
            context.shortcutStatus, &GlobalShortcutStatus::changed, row, &ShortcutSettingRow::refresh);
    // All four keys, not just this row's own: if the panel moves from 2 to 3 while another row has
    // 3, that other row has to gain its warning too.
    for (auto signal : { &AppSettings::panelHotKeyCodeChanged, &AppSettings::captureFullScreenKeyCodeChanged,
             &AppSettings::captureRegionKeyCodeChanged, &AppSettings::captureInteractiveKeyCodeChanged })
        QObject::connect(settings, signal, row, &ShortcutSettingRow::refresh);
    return row;
}

} // namespace tessaly
