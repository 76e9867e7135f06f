#pragma once

#include "VisionTypes/Screenshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessaly {

class RedactionSafeScreenshotSnapshot;

// One screenshot's record in the export manifest: its metadata and the names of the files written
// into its archive folder. Text, tags and the generated name come only from the redaction-safe
// snapshot, so nothing that lies under a redaction reaches the manifest.
struct ExportedScreenshotMetadata {
    QString id; // upper-case UUID with hyphens: the folder "screenshots/<id>"
    QString source;
    QDateTime createdAt;
    int64_t width = 0;
    int64_t height = 0;
    std::optional<QString> generatedName;
    bool isPrivate = false;
    QString syncState;
    std::optional<QString> ocrText;
    std::optional<std::vector<QString>> tags;
    std::optional<QDateTime> editedAt;
    std::optional<QDateTime> trashedAt;
    std::vector<QString> files;
    bool hasAnnotations = false;
    bool redacted = false;
    std::optional<QString> deviceMake;
    std::optional<QString> deviceModel;

    ExportedScreenshotMetadata() = default;
    ExportedScreenshotMetadata(const Screenshot &screenshot, const RedactionSafeScreenshotSnapshot &snapshot,
        std::vector<QString> files);
};

// The archive's last entry, "manifest.json": when and by which build the export was made, its
// counts and one record per exported screenshot.
struct ExportManifest {
    QDateTime exportedAt;
    QString appVersion;
    QString buildNumber;
    QString deviceModel;
    QString osVersion;
    int64_t screenshotCount = 0;
    int64_t trashedCount = 0;
    int64_t originalsUnavailableCount = 0;
    int64_t viewOnlyNotExportedCount = 0;
    std::vector<ExportedScreenshotMetadata> screenshots;

    // UTF-8 JSON: keys sorted, pretty-printed with two spaces and " : ", dates as UTC
    // "yyyy-MM-ddTHH:mm:ssZ", absent optionals left out, "/" escaped. Throws std::runtime_error
    // when the encoder refuses.
    QByteArray encodedJSON() const;

    // "Tessaly-Export-yyyyMMdd-HHmmss.zip" of `date` in the current time zone.
    static QString archiveFileName(const QDateTime &date);
    // A moment as the manifest writes it.
    static QString dateText(const QDateTime &moment);
};

} // namespace tessaly
