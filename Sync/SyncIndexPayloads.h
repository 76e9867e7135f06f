#pragma once

#include "Platform/Cloud/CloudRecord.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace tessaly {

class AppDatabase;

// The index payloads that ride with sent records.

// Marks the index payloads the saved records carried as sent.
QCoro::Task<> confirmIndexPayloads(std::vector<CloudRecord> saved, std::shared_ptr<AppDatabase> database);

} // namespace tessaly
