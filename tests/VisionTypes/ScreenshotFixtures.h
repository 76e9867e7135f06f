/*
 * Builds fixed inputs for tests: ids, UTC times, strokes, a sparse screenshot and a filled one.
 * The filled screenshot starts as a copy of the sparse one and adds to it, so a change to the
 * sparse values reaches both, and both carry the id that fixedId() gives for 1. Stroke ids are the
 * exception to the fixed values, being random on each call. The PrintTo overloads stand in the
 * namespace of the types they print, because GoogleTest finds them by argument-dependent lookup.
 */
#pragma once

#include "Core/Json.h"
#include "Drawing/Stroke.h"
#include "VisionTypes/Screenshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QUuid>

#include <ostream>
#include <vector>

namespace tessaly::test {

// n becomes the last two digits, padded with a zero: 1 ends the id in 6001, 12 in 6012. Keep n
// within 0 to 99, since a third digit no longer fits the UUID's last group.
inline QUuid fixedId(int n = 1)
{
    return QUuid(QStringLiteral("{6f1c2a3b-4d5e-4f60-8a1b-2c3d4e5f60%1}").arg(n, 2, 10, QLatin1Char('0')));
}

inline QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    // The explicit UTC keeps the result independent of the machine's time zone.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

inline Stroke makeStroke(Stroke::Tool tool)
{
    // The random id means that two calls never give the same stroke; keep the returned value if a
    // test compares it later.
    return Stroke(QUuid::createUuid(), { StrokePoint { 0.1, 0.2, 0 }, StrokePoint { 0.3, 0.4, 0 } },
        CodableColor {}, 3.0, tool);
}

// A stroke written by a newer version with a tool this one does not know.
inline Stroke unknownToolStroke()
{
    JsonValue json = makeStroke(Stroke::Tool::pen).toJson();
    json.insert(QStringLiteral("tool"), JsonValue("laserRedact"));
    Result<Stroke> stroke = Stroke::fromJson(json);
    // Taking the value unchecked relies on fromJson accepting a tool name it does not know.
    return std::move(stroke).value();
}

// Only the non-optional fields set; every optional field absent.
inline Screenshot minimalScreenshot()
{
    Screenshot s(fixedId());
    s.source = Screenshot::Source::macos;
    s.sourceLocalId = QStringLiteral("capture-1234");
    // 32 bytes is the length of a SHA-256 digest; the repeated byte is not the hash of a picture.
    s.sha256 = QByteArray(32, '\x5a');
    s.createdAt = utc(2025, 3, 7, 8, 5, 59, 250);
    s.width = 2880;
    s.height = 1800;
    s.syncState = Screenshot::SyncState::uploaded;
    // The counters all differ (2, 4, 9, 3, 5), so a mix-up between two of them shows in a
    // comparison.
    s.syncAttempts = 2;
    s.syncPermanentlyFailed = true;
    s.thumbnailSynced = true;
    s.originalConfirmedOnServer = true;
    s.annotationsUnreadable = false;
    s.ocrIndexed = true;
    s.generatedNameRevision = 4;
    s.isPrivate = false;
    s.isShared = true;
    s.sharedCanEdit = true;
    s.sharedOut = false;
    s.contentRevision = 9;
    s.originalIsPlaceholder = true;
    s.originalUpgradeAttempts = 3;
    s.aiSummaryRevision = 5;
    return s;
}

// Every one of the 44 fields set.
inline Screenshot fullScreenshot()
{
    Screenshot s = minimalScreenshot();
    s.thumbnailPath = QStringLiteral("/data/Tessaly/thumbs/a.jpg");
    s.originalPath = QStringLiteral("/data/Tessaly/originals/a.png");
    s.hiThumbPath = QStringLiteral("/data/Tessaly/thumbs/a-hi.jpg");
    s.lastAccessedAt = utc(2025, 3, 8, 10, 0, 0, 1);
    s.deviceMetadata = DeviceMetadata(QStringLiteral("Apple"), QStringLiteral("iPhone 15 Pro"),
        QStringLiteral("17.4"), QStringLiteral("Safari"), QStringLiteral("com.apple.mobilesafari"));
    // The same id as fixedId() in upper case without braces, written out by hand, so it does not
    // follow a change there.
    s.cloudRecordId = QStringLiteral("6F1C2A3B-4D5E-4F60-8A1B-2C3D4E5F6001");
    s.trashedAt = utc(2025, 4, 1, 12, 30);
    s.annotations
        = std::vector<Stroke> { makeStroke(Stroke::Tool::pen), makeStroke(Stroke::Tool::objectRedact) };
    s.editedAt = utc(2025, 3, 9, 9, 9, 9, 999);
    s.ocrText = QStringLiteral("Total: 42.50 EUR");
    s.tags = std::vector<QString> { QStringLiteral("document"), QStringLiteral("receipt") };
    s.ocrLines
        = std::vector<OCRLine> { OCRLine(QStringLiteral("Total"), Rect { 0.1, 0.8, 0.3, 0.05 }, 0.5f) };
    s.generatedName = QStringLiteral("coffee_receipt.png");
    // 0xff never occurs in UTF-8, so these bytes do not survive being handled as text.
    s.featurePrint = QByteArray("\x01\x02\x03\xff", 4);
    s.salientRect = Rect { 0.25, 0.5, 0.5, 0.25 };
    s.sentenceEmbedding = QByteArray(16, '\x10');
    s.aestheticsScore = -0.125;
    s.shareRecordName = QStringLiteral("share-1");
    s.ckSystemFields = QByteArray("bplist00", 8);
    s.aiSummary = QStringLiteral("A coffee receipt.");
    s.photosEditAppliedAt = utc(2025, 3, 10);
    return s;
}

// Keys come in the order the object iterates them. A value that is not an object gives an empty
// list, just as an empty object does.
inline QStringList objectKeys(const JsonValue &json)
{
    QStringList keys;
    if (const JsonValue::Object *object = json.toObject()) {
        for (const auto &member : *object)
            keys.append(member.first);
    }
    return keys;
}

} // namespace tessaly::test

namespace tessaly {

// Readable failure output instead of a byte dump.
inline void PrintTo(const Screenshot &s, std::ostream *os)
{
    *os << "Screenshot{" << s.id().toString().toStdString() << ", createdAt "
        << s.createdAt.toString(Qt::ISODateWithMs).toStdString() << "}";
}

// The box prints as origin and size, so the line in fullScreenshot() reads OCRLine{Total, [[0.1,
// 0.8], [0.3, 0.05]], 0.5}.
inline void PrintTo(const OCRLine &line, std::ostream *os)
{
    *os << "OCRLine{" << line.text.toStdString() << ", [[" << line.boundingBox.x << ", " << line.boundingBox.y
        << "], [" << line.boundingBox.width << ", " << line.boundingBox.height << "]], " << line.confidence
        << "}";
}

} // namespace tessaly
