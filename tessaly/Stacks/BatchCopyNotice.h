#pragma once

#include <QString>
#include <QUuid>

namespace tessaly {

// The alert of a batch copy; identified by `id`, so an alert shows once per notice value.
struct BatchCopyNotice {
    QUuid id;
    QString title;
    QString message;

    // The notice for a batch copy in which nothing could be prepared: made on first use and the
    // same value, with the same id, ever after.
    static const BatchCopyNotice &nothingPrepared();

    friend bool operator==(const BatchCopyNotice &, const BatchCopyNotice &) = default;
};

} // namespace tessaly
