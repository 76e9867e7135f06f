/*
 * Translates between the digits shown for the shortcuts and the key codes kept in the app
 * settings. Nothing is cached: every read goes back to the settings, so a digit just written is
 * seen by the next read and by the duplicate check. The settings are held by reference and must
 * outlive this object.
 */
#include "tessaly/Settings/ShortcutDigits.h"

#include "tessaly/App/AppSettings.h"
#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/HotKeys/HotKeyRegistrar.h"

#include <QCoreApplication>

namespace tessaly {

namespace {

constexpr int defaultPanelDigit = 2;

QList<int> digitsOf(const HotKeyConfig::Choices &choices)
{
    QList<int> digits;
    for (const auto &[digit, key] : choices)
        digits.append(digit);
    return digits;
}

} // namespace

ShortcutDigits::ShortcutDigits(AppSettings &settings, bool showSystemShortcuts)
    : m_settings(settings)
    , m_showSystemShortcuts(showSystemShortcuts)
{
}

// The panel's digit comes from its own key code, with 2 standing in when that code maps to no
// digit. The capture digits are resolved together by HotKeyConfig.
int ShortcutDigits::digit(Shortcut shortcut) const
{
    const HotKeyConfig::CaptureDigits capture
        = HotKeyConfig::captureDigits(m_settings, m_showSystemShortcuts);
    switch (shortcut) {
    case Shortcut::panel:
        return HotKeyConfig::digit(m_settings.panelHotKeyCode()).value_or(defaultPanelDigit);
    case Shortcut::fullScreen:
        return capture.fullScreen;
    case Shortcut::region:
        return capture.region;
    case Shortcut::interactive:
        return capture.interactive;
    }
    return 0;
}

void ShortcutDigits::setDigit(Shortcut shortcut, int d)
{
    // A digit without a key code changes nothing.
    const std::optional<int> key = HotKeyConfig::key(d);
    if (!key)
        return;
    switch (shortcut) {
    case Shortcut::panel:
        m_settings.setPanelHotKeyCode(*key);
        // The panel stores its modifiers too, so choosing a digit also resets them to
        // Command-Shift. The capture cases write only a key code.
        m_settings.setPanelHotKeyModifiers(HotKeyRegistrar::commandShift);
        break;
    case Shortcut::fullScreen:
        m_settings.setCaptureFullScreenKeyCode(*key);
        break;
    case Shortcut::region:
        m_settings.setCaptureRegionKeyCode(*key);
        break;
    case Shortcut::interactive:
        m_settings.setCaptureInteractiveKeyCode(*key);
        break;
    }
}

QList<int> ShortcutDigits::captureDigits() const
{
    return { digit(Shortcut::fullScreen), digit(Shortcut::region), digit(Shortcut::interactive) };
}

QList<int> ShortcutDigits::choices(Shortcut shortcut) const
{
    return digitsOf(shortcut == Shortcut::panel ? HotKeyConfig::panelDigitChoices(m_showSystemShortcuts)
                                                : HotKeyConfig::captureDigitChoices(m_showSystemShortcuts));
}

std::optional<QString> ShortcutDigits::warning(int d) const
{
    QList<int> all = captureDigits();
    all.prepend(digit(Shortcut::panel));
    // One match is the shortcut's own digit, so a clash needs two. With the panel on 2 and
    // captures on 3, 4 and 2, digit 2 counts twice and warns, while 3 does not. A digit must be
    // stored before it is checked, or its own match is missing.
    if (all.count(d) < 2)
        return std::nullopt;
    return QCoreApplication::translate(
        "ShortcutDigits", "Used by another Tessaly shortcut — pick a different key.");
}

} // namespace tessaly
