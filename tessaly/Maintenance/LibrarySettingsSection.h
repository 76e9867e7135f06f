#pragma once

#include "tessaly/Maintenance/LibraryCapSettingsContent.h"

#include <QWidget>

namespace tessaly {

// The "Library" section of the settings window: its heading over a card that holds the library
// limit. Other sections of the window sit beside it.
class LibrarySettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit LibrarySettingsSection(
        LibraryCapSettingsContent::Environment environment, QWidget *parent = nullptr);

    LibraryCapSettingsContent *libraryCap() const { return m_libraryCap; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_card = nullptr;
    LibraryCapSettingsContent *m_libraryCap = nullptr;
};

} // namespace tessaly
