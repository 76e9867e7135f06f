#pragma once

#include <QString>

class QLabel;
class QProgressBar;
class QWidget;

namespace tessaly {

// The small text pieces every settings card repeats.
namespace SettingsText {

// An explanatory line: caption font, secondary colour, wrapped, plain text.
QLabel *caption(const QString &text, QWidget *parent = nullptr);
// A control's explanatory sentence, given twice with the same words: as its tooltip and as the
// description assistive technology reads.
void setHelp(QWidget *control, const QString &sentence);
// A small indeterminate busy indicator with its spoken label, for a row beside a button or a label.
QProgressBar *busyIndicator(const QString &spokenLabel, QWidget *parent = nullptr);

} // namespace SettingsText

} // namespace tessaly
