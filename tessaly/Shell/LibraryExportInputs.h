#pragma once

#include "tessaly/Export/DataExportModel.h"

#include <QString>

#include <functional>

#include <optional>

namespace tessaly {

class ScreenshotStore;

class FeedOriginalFetcher;

// What the running program hands the data export: the library store's export read, the sync
// engine's download of originals that live only in the cloud (as the preview fetches them), the
// application's version, the computer's name, the system's name, and the private exports folder
// below the cache folder.
namespace LibraryExportInputs {

// <cache>/Tessaly/TessalyDataExports: archives are large, so they go below the cache folder
// rather than the runtime folder; created 0700 by the run, removed at launch.
QString exportsFolder();

// None without a store. `originals` finds the sync engine at each fetch (none when nothing
// syncs, or the engine is gone: then the original counts as unavailable).
std::optional<DataExportModel::Inputs> make(
    ScreenshotStore *store, std::function<FeedOriginalFetcher *()> originals = {});

} // namespace LibraryExportInputs

} // namespace tessaly
