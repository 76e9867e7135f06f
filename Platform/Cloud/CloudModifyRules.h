#pragma once

#include "Platform/Cloud/CloudDatabase.h"
#include "Platform/Cloud/ContainerFieldsCodec.h"

#include <QByteArray>
#include <QString>

#include <set>

namespace tessaly {

struct ContainerLimits;

// What every back-end decides alike about a modify, whatever it stores in: the limits and schema
// of a request, the assets and deleteSelf references of a record's values, and how a failed
// atomic batch answers.
namespace CloudModifyRules {
// limitExceeded for too many records or bytes, invalidArguments for values outside the
// declared schema or a bad name; for the whole call.
CloudResult<void> checkRequest(const CloudModifyRequest &request, const ContainerLimits &limits);
// The values a save leaves: allKeys replaces them all with the record's; the other policies
// apply the keys the record changed (nil removes one). Assets keep their digest and size only.
CloudFieldMap valuesAfterSave(const CloudFieldMap &before, const CloudRecord &record, CloudSavePolicy policy);
// The asset digests the values name, as often as they name them.
std::multiset<QByteArray> assetDigests(const CloudFieldMap &fields);
// The records of the same zone that `fields` names with a deleteSelf reference. A reference
// names its zone as the writer does: with the current-user owner name for the writer's own zones.
std::set<QString> cascadeTargets(const CloudFieldMap &fields, const QString &zoneOwner,
    const QString &zoneName, const QString &writerUser);
// An atomic batch with a failed item applied nothing: the items that would have succeeded say so.
void markBatchFailed(CloudModifyResults &results);
} // namespace CloudModifyRules

} // namespace tessaly
