/*
 * Builds the switch row, ties a switch to a setting, and reports changed settings. A click travels
 * from the switch to the setter, and the setting's change signal then updates the switch and runs
 * the callback. The callback therefore follows the setting's signal, not the click itself.
 */
#include "tessaly/Settings/SettingsToggleRow.h"

#include "Telemetry/AnalyticsEvent.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Settings/SettingsContext.h"
#include "tessaly/UIKit/DesignTokens.h"

#include "tessaly/UIKit/LiteralText.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tessaly {

SettingsToggleRow::SettingsToggleRow(const Texts &texts, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_toggle = new QCheckBox(literalLabel(texts.title), this);
    if (!texts.identifier.isEmpty())
        m_toggle->setObjectName(texts.identifier);
    m_toggle->setToolTip(texts.help);
    m_toggle->setAccessibleDescription(texts.help);
    m_detail = new QLabel(texts.detail, this);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    m_detail->setFont(AppFont::caption());
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    m_detail->setToolTip(texts.help);
    // The detail line sits under the title, not under the switch's box.
    m_detail->setContentsMargins(m_toggle->iconSize().width() + 8, 0, 0, 0);
    layout->addWidget(m_toggle);
    layout->addWidget(m_detail);
}

void bindToggle(SettingsToggleRow &row, AppSettings &settings, const SettingsBoolProperty &property,
    std::function<void(bool)> onChange)
{
    QCheckBox *toggle = row.toggle();
    // Set before the connections exist, so the initial value is neither written back nor reported.
    toggle->setChecked((settings.*property.get)());
    // The setting is captured by reference, so it must outlive the row, which is the context of
    // both connections.
    QObject::connect(
        toggle, &QCheckBox::toggled, &row, [&settings, set = property.set](bool on) { (settings.*set)(on); });
    QObject::connect(&settings, property.changed, &row, [toggle, onChange = std::move(onChange)](bool value) {
        {
            // Blocks toggled() while the switch follows the setting; otherwise the update would
            // call the setter again. The inner scope lifts the block before the callback runs.
            const QSignalBlocker quiet(toggle);
            toggle->setChecked(value);
        }
        if (onChange)
            onChange(value);
    });
}

// Does nothing without a track callback. A string literal as the value would pick the bool
// overload, because pointer to bool beats the conversion to QString, so text must arrive as a
// QString.
void trackSettingChanged(const SettingsContext &context, const QString &setting, const QString &value)
{
    if (context.track)
        context.track(QString::fromLatin1(AnalyticsEvent::Name::settingChanged),
            { { QStringLiteral("setting"), setting }, { QStringLiteral("value"), value } });
}

void trackSettingChanged(const SettingsContext &context, const QString &setting, bool on)
{
    trackSettingChanged(context, setting, on ? QStringLiteral("on") : QStringLiteral("off"));
}

} // namespace tessaly
