#include "tessaly/Settings/ShortcutRowBinding.h"

#include "Telemetry/AnalyticsEvent.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Settings/SettingsContext.h"

namespace tessaly {

ShortcutSettingRow *makeShortcutRow(const SettingsContext &context, ShortcutDigits::Shortcut shortcut,
    SymbolIcon icon, const QString &title, const QString &detail, std::function<void()> reRegister)
{
    AppSettings *settings = context.settings;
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
    auto *row = new ShortcutSettingRow(icon, title, detail, std::move(binding));
    for (auto signal : { &AppSettings::panelHotKeyCodeChanged, &AppSettings::captureFullScreenKeyCodeChanged,
             &AppSettings::captureRegionKeyCodeChanged, &AppSettings::captureInteractiveKeyCodeChanged })
        QObject::connect(settings, signal, row, &ShortcutSettingRow::refresh);
    return row;
}

} // namespace tessaly
