#pragma once

#include <QByteArray>

#include <optional>

namespace tessaly {

class Screenshot;

// The screenshot's thumbnail as others may see it: the stored file's bytes unchanged when it
// has no redactions, else with every stroke flattened onto it (PNG). None when it has no
// thumbnail, the file is missing or implausibly large, or its annotations cannot be read (their
// redactions cannot be trusted). Reads the disk: call it off the GUI thread.
std::optional<QByteArray> safeThumbnailBytes(const Screenshot &screenshot);

} // namespace tessaly
