#pragma once

#include <QWidget>

class QLabel;

namespace tessaly {

// A small busy indicator followed by a label in the secondary colour ("Re-naming…", "Wiping…"),
// read as one element with a spoken label of its own.
class SettingsProgressRow : public QWidget {
    Q_OBJECT
public:
    SettingsProgressRow(const QString &label, const QString &spokenLabel, QWidget *parent = nullptr);

    QString label() const;

private:
    QLabel *m_label = nullptr;
};

} // namespace tessaly
