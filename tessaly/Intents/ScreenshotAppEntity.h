#pragma once

#include "VisionTypes/Screenshot.h"

#include <QDateTime>
#include <QJsonObject>
#include <QLocale>
#include <QString>
#include <QUuid>

#include <optional>

namespace tessaly {

// One library screenshot as scripts and launchers see it: who it is, how to name it, and whether
// other people share it. Built afresh from the record on every call; never cached.
struct ScreenshotAppEntity {
    QUuid id;
    // The source word with its first letter upper-cased, " · " and the abbreviated date.
    QString title;
    // The raw source word ("macos", "iphone", ...).
    QString source;
    QDateTime createdAt;
    // The captured application's name, when the record knows one.
    std::optional<QString> appName;
    bool isShared = false;

    // The title a list shows first: the application's name when there is a non-empty one.
    QString displayTitle() const;
    // The second line under displayTitle(); empty when the title is shown alone.
    QString subtitle() const;
    // {id, title, source, createdAt, appName?, isShared}; createdAt in ISO 8601 UTC with
    // milliseconds, id as the upper-case UUID.
    QJsonObject toJson() const;
    static std::optional<ScreenshotAppEntity> fromJson(const QJsonObject &object);

    friend bool operator==(const ScreenshotAppEntity &, const ScreenshotAppEntity &) = default;
};

// The one conversion from a record to its entity; `locale` formats the date of the title.
ScreenshotAppEntity makeScreenshotAppEntity(const Screenshot &screenshot, const QLocale &locale = QLocale());

} // namespace tessaly
