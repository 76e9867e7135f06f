#pragma once

#include "Ingestion/OriginalFidelity.h"
