#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;

namespace tessaly {

class AppSettings;
struct SettingsContext;

// A settings toggle: the switch with its title, the detail line under it in the caption font,
// and the same help as tooltip and accessible description. bindToggle() ties it to one property
// of AppSettings. Main thread.
class SettingsToggleRow : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString detail;
        QString help;
        // The object name automation finds the switch by ("openAtLoginToggle"); may be empty.
        QString identifier;
    };

    explicit SettingsToggleRow(const Texts &texts, QWidget *parent = nullptr);

    QCheckBox *toggle() const { return m_toggle; }
    QLabel *detail() const { return m_detail; }

private:
    QCheckBox *m_toggle = nullptr;
    QLabel *m_detail = nullptr;
};

// A Bool property of AppSettings, as its getter, setter and change signal.
struct SettingsBoolProperty {
    bool (AppSettings::*get)() const;
    void (AppSettings::*set)(bool);
    void (AppSettings::*changed)(bool);
};

// The switch shows the property; a click writes it. Every later change of the property (the
// click's own, or one made elsewhere, such as a refused login item flipping it back) moves the
// switch and runs `onChange` with the new value; the initial value runs nothing.
void bindToggle(SettingsToggleRow &row, AppSettings &settings, const SettingsBoolProperty &property,
    std::function<void(bool)> onChange);

// The analytics event of a changed setting: "setting_changed" with "setting" and "value".
void trackSettingChanged(const SettingsContext &context, const QString &setting, const QString &value);
void trackSettingChanged(const SettingsContext &context, const QString &setting, bool on);

} // namespace tessaly
