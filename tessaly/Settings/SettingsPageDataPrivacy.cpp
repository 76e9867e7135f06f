#include "tessaly/Settings/SettingsPages.h"

#include "tessaly/Settings/SettingsContext.h"

#include <QCoreApplication>
#include <QLabel>

namespace tessaly {

QWidget *SettingsPages::dataPrivacy(SettingsContext &)
{
    // The cards of this page are not part of this version yet; the page says so instead of
    // offering controls that do nothing.
    auto *note = new QLabel(QCoreApplication::translate("SettingsPages", "Nothing to set here yet."));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    return column({ note });
}

} // namespace tessaly
