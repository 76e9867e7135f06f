#pragma once

#include "tessaly/UIKit/UploadProgressStripStatus.h"

#include <QObject>

namespace tessaly {

// Where the progress strip reads background work from: one snapshot of every model it follows,
// and a signal whenever one of them changed. Main thread.
class UploadProgressSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual UploadProgressReadings readings() const = 0;

Q_SIGNALS:
    void readingsChanged();
};

} // namespace tessaly
