#pragma once

#include "tessaly/Export/DataExportModel.h"

#include <QString>

#include <optional>

namespace tessaly {

class ScreenshotStore;

// What the running program hands the data export: the library store's export read, no sync
// engine (none runs yet, so nothing is fetched from the cloud), the application's version, the
// computer's name, the system's name, and the private exports folder below the cache folder.
namespace LibraryExportInputs {

// <cache>/Tessaly/TessalyDataExports: archives are large, so they go below the cache folder
// rather than the runtime folder; created 0700 by the run, removed at launch.
QString exportsFolder();

// None without a store.
std::optional<DataExportModel::Inputs> make(ScreenshotStore *store);

} // namespace LibraryExportInputs

} // namespace tessaly
