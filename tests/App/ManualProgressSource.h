#pragma once

#include "tessaly/UIKit/UploadProgressSource.h"

namespace tessaly::test {

// A progress source whose readings the test sets; each set tells the strip.
class ManualProgressSource : public UploadProgressSource {
public:
    UploadProgressReadings readings() const override { return current; }
    void set(UploadProgressReadings r)
    {
        current = r;
        Q_EMIT readingsChanged();
    }
    UploadProgressReadings current;
};

} // namespace tessaly::test
