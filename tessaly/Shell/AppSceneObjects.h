#pragma once

#include "tessaly/UIKit/SceneObjects.h"

namespace tessaly {

class AppServices;
class SyncProgressModel;

// The objects the program's windows find, from the services the composition root made: the
// library store, the settings, the sync progress, the import coordinator and the indexer by their
// own types, an overall progress over the store's clean-up and the import (made here, owned by
// the store), and the sync engines when there are any. The grid model belongs to the screen that
// shows a grid and is not part of it. Call once the library is open.
SceneObjects appSceneObjects(AppServices &services, SyncProgressModel *progress);

} // namespace tessaly
