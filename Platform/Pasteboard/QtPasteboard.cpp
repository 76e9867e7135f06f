#include "Platform/Pasteboard/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tessaly {

bool QtPasteboard::write(std::unique_ptr<QMimeData> data)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    const QMimeData *handed = data.get();
    clipboard->setMimeData(data.release(), QClipboard::Clipboard);
    // The clipboard serves our data only when the platform made us its owner.
    return clipboard->mimeData(QClipboard::Clipboard) == handed;
}

} // namespace tessaly
