#pragma once

// The record lives with the import, below the application, so that the screenshot sources can
// build it; the file store keeps this name for its callers.
#include "Ingestion/IngestedScreenshot.h"
