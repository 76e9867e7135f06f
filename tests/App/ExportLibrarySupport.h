/*
 * Builds a repeatable set of screenshots with real PNG files on disk, so that an export can be
 * checked against known file lists. The constructor creates the folders and calls `make` for each
 * index, and the index alone picks the kind through `kindOf`. `make` writes the files first and
 * then changes the record for its kind, while `expectedFiles` holds the matching answer for the
 * same kind. These two switches have to be changed together, because a kind altered in one of them
 * makes the other wrong.
 */
#pragma once

// A generated library for the data export: real PNG originals, thumbnails and "bg.png"
// companions in a folder, and the records that point at them, in ten kinds that cover the entry
// table (plain, edited companion, pen strokes, a redaction over part of the text, trashed,
// private, original missing, edited without companion, unreadable annotations, awkward text).

#include "Drawing/Stroke.h"
#include "VisionTypes/Screenshot.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QUuid>

#include <vector>

namespace tessaly::test {

// The order counts: `kindOf` casts an index straight to this type, so moving an entry changes
// which screenshot numbers get which kind.
enum class ExportKind {
    plain,
    companion,
    penStrokes,
    redacted,
    trashed,
    privateOne,
    originalMissing,
    editedWithoutCompanion,
    unreadableAnnotations,
    awkwardText,
};
// Must equal the number of kinds above. If it is smaller, the last kinds are never generated; if
// it is larger, some indexes become values that no `case` names.
constexpr int exportKindCount = 10;

struct GeneratedExportLibrary {
    QString folder;
    QString thumbsFolder;
    std::vector<Screenshot> screenshots;

    // Kinds repeat every ten screenshots: n = 13 gives 3, `redacted`. A library needs at least ten
    // screenshots to contain every kind.
    static ExportKind kindOf(int n) { return ExportKind(n % exportKindCount); }

    // What the entry step writes for each kind.
    static std::vector<QString> expectedFiles(ExportKind kind)
    {
        const QString thumb = QStringLiteral("thumbnail.png"), original = QStringLiteral("original.png");
        switch (kind) {
        case ExportKind::companion:
            return { thumb, original, QStringLiteral("edited.png") };
        case ExportKind::penStrokes:
            return { thumb, original, QStringLiteral("annotated.png") };
        // No original is expected here, because it would still show what the redaction covers.
        case ExportKind::redacted:
            return { thumb, QStringLiteral("annotated.png") };
        case ExportKind::originalMissing:
            return { thumb };
        case ExportKind::editedWithoutCompanion:
            return { thumb, QStringLiteral("image.png") };
        case ExportKind::unreadableAnnotations:
            return {};
        // Trashed, private and awkward-text screenshots also land here: they are expected with the
        // same two files as a plain one.
        default:
            return { thumb, original };
        }
    }

    static Stroke pen()
    {
        return Stroke(
            QUuid::createUuid(), { { 0.1, 0.1, 1 }, { 0.9, 0.9, 1 } }, CodableColor {}, 3, Stroke::Tool::pen);
    }
    static Stroke redaction()
    {
        return Stroke(QUuid::createUuid(), { { 0.1, 0.1, 1 }, { 0.5, 0.5, 1 } }, CodableColor {}, 2,
            Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::solid);
    }

    // n screenshots of `size` pixels, files below `folder` (thumbnails below `thumbsFolder` when
    // given, as the library keeps them).
    GeneratedExportLibrary(
        const QString &folder, int count, QSize size = QSize(64, 40), const QString &thumbs = {})
        : folder(folder)
        , thumbsFolder(thumbs.isEmpty() ? folder : thumbs)
    {
        // The folders must exist before the first `make`, since saving an image does not create
        // missing folders.
        QDir().mkpath(folder);
        QDir().mkpath(thumbsFolder);
        for (int n = 0; n < count; ++n)
            screenshots.push_back(make(n, size));
    }

    QString file(const QString &name) const { return QDir(folder).filePath(name); }

    Screenshot make(int n, QSize size) const
    {
        Screenshot s(QUuid::createUuid());
        const ExportKind kind = kindOf(n);
        s.source = Screenshot::Source::macos;
        s.sha256 = s.id().toRfc4122() + s.id().toRfc4122(); // unique, 32 bytes
        // One second apart, so creation times are distinct and rise with the index.
        s.createdAt = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC).addSecs(n);
        s.width = size.width();
        s.height = size.height();
        s.syncState = Screenshot::SyncState::uploaded;
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((n * 37) % 360, 200, 220));
        const QString base = QStringLiteral("shot-%1").arg(n);
        s.originalPath = file(base + QStringLiteral(".png"));
        // The path stays set for the missing original; only the file is absent. That differs from
        // a record without a path.
        if (kind != ExportKind::originalMissing)
            image.save(*s.originalPath, "PNG");
        s.thumbnailPath = QDir(thumbsFolder).filePath(base + QStringLiteral("-thumb.png"));
        // A quarter of each side: the default 64 x 40 gives 16 x 10.
        image.scaled(size / 4).save(*s.thumbnailPath, "PNG");
        s.ocrText = QStringLiteral("total 12/20 for screenshot %1").arg(n);
        s.tags = std::vector<QString> { QStringLiteral("receipt"), QStringLiteral("n%1").arg(n) };
        s.generatedName = QStringLiteral("Receipt %1").arg(n);
        s.deviceMetadata = DeviceMetadata { QStringLiteral("Framework"), QStringLiteral("Laptop 13") };
        switch (kind) {
        case ExportKind::companion:
            image.mirrored().save(file(base + QStringLiteral(".bg.png")), "PNG");
            s.editedAt = s.createdAt.addSecs(30);
            break;
        case ExportKind::penStrokes:
            s.annotations = std::vector<Stroke> { pen() };
            break;
        case ExportKind::redacted:
            s.annotations = std::vector<Stroke> { pen(), redaction() };
            s.ocrText = QStringLiteral("card 4111 1111\nvisible line");
            // Text boxes count y from the bottom, strokes from the top. This box spans 0.3 to 0.4
            // from the top and 0.2 to 0.4 across, inside the redaction's 0.1 to 0.5 square; the
            // second spans 0.8 to 0.9 from the top and stays readable.
            s.ocrLines = std::vector<OCRLine> { OCRLine(QStringLiteral("card 4111 1111"),
                                                    Rect { 0.2, 0.6, 0.2, 0.1 }, 1),
                OCRLine(QStringLiteral("visible line"), Rect { 0.6, 0.1, 0.3, 0.1 }, 1) };
            break;
        case ExportKind::trashed:
            s.trashedAt = QDateTime::currentDateTimeUtc().addSecs(-3600); // recent: the library keeps it
            break;
        case ExportKind::privateOne:
            s.isPrivate = true;
            break;
        case ExportKind::editedWithoutCompanion:
            // The record says edited, but no ".bg.png" file is written, which is the whole
            // difference from `companion`.
            s.editedAt = s.createdAt.addSecs(60);
            break;
        case ExportKind::unreadableAnnotations:
            s.annotationsUnreadable = true;
            break;
        case ExportKind::awkwardText:
            // Puts a path separator, quotes, a tab, a control character and characters beyond
            // ASCII into one text, so that escaping and encoding are both exercised.
            s.ocrText = QStringLiteral("a/b \"quoted\" tab\there \u0001 bell \U0001F600 caf\u00e9");
            s.deviceMetadata.reset();
            break;
        default:
            break;
        }
        return s;
    }
};

} // namespace tessaly::test
