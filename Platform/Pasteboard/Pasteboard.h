#pragma once

#include <QMimeData>

#include <memory>

namespace tessaly {

// The desktop's general clipboard. Writes replace what it held; the program keeps serving the
// data until another program takes the clipboard.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Hands the data to the clipboard; true when the clipboard took it. Main thread only.
    virtual bool write(std::unique_ptr<QMimeData> data) = 0;
};

} // namespace tessaly
