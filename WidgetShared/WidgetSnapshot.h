#pragma once

#include "VisionTypes/Rect.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tessaly {

// One recent screenshot as the widget shows it. Equal when all six fields are equal.
struct WidgetShotRef {
    QUuid id;
    // The thumbnail's file name inside "Widget/thumbs": one path component.
    QString thumbnailFile;
    QDateTime createdAt;
    // The source's stored name ("macos", ...).
    QString source;
    // Normalised to the image (0...1), origin at the lower-left corner.
    std::optional<Rect> salientRect;
    std::optional<QString> name;

    friend bool operator==(const WidgetShotRef &a, const WidgetShotRef &b);
};

size_t qHash(const WidgetShotRef &shot, size_t seed = 0);

// The library as the widget shows it: counts, the newest screenshots and the sync state.
//
// File form ("Widget/snapshot.json"): one compact JSON object. Dates are UTC ISO 8601 without a
// fraction of a second ("2026-12-16T10:23:19Z"); optional fields are left out when absent; a
// rectangle is [[x, y], [width, height]]; a UUID is its upper-case text. A file that lacks a
// required key or holds a value of the wrong type is no snapshot at all.
struct WidgetSnapshot {
    QDateTime generatedAt;
    int64_t totalCount = 0;
    std::map<QString, int64_t> sourceCounts;
    std::vector<WidgetShotRef> recent;
    int64_t pendingSync = 0;
    std::optional<QDateTime> lastSyncedAt;

    // The placeholder: generated in the distant past (1 January of year 1, UTC), all counts
    // zero, nothing recent, never synced.
    static const WidgetSnapshot &empty();
    static QDateTime distantPast();

    // A digest of everything but generatedAt, for telling whether a new snapshot would change
    // anything. Seeded per process: comparable within one run only, never stored.
    size_t contentFingerprint() const;

    QByteArray toJson() const;
    static std::optional<WidgetSnapshot> fromJson(const QByteArray &json);

    friend bool operator==(const WidgetSnapshot &, const WidgetSnapshot &) = default;
};

} // namespace tessaly
