#pragma once

#include "WidgetShared/WidgetSnapshotStore.h"
#include "tessaly/Store/LibraryWipeServices.h"

namespace tessaly {

// The library wipe's step for the widget: its snapshot, thumbnails, queued actions and the
// group's shared settings go.
class WidgetSnapshotWipe : public LibraryWipeServices::WidgetSnapshot {
public:
    void wipe() override { WidgetSnapshotStore::wipe(); }
};

} // namespace tessaly
