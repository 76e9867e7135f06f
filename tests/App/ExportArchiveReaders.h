#pragma once

// The two independent readers every export archive must satisfy: Info-ZIP's `unzip -t` and
// Python's zipfile. Both are real programs run on the archive file.

#include "Core/Json.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessaly::test {

// Whether `unzip -t` tests every entry of the archive without complaint.
inline bool unzipAccepts(const QString &archive, QString *output = nullptr)
{
    QProcess unzip;
    unzip.setProcessChannelMode(QProcess::MergedChannels);
    unzip.start(QStringLiteral("unzip"), { QStringLiteral("-tqq"), archive });
    if (!unzip.waitForFinished(600000))
        return false;
    if (output)
        *output = QString::fromUtf8(unzip.readAll());
    return unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0;
}

// What Python's zipfile reads: {"testzip": null or the first bad name, "count": n, "entries":
// [{"name", "method", "flags", "madeBy", "needed", "system", "mode", "size", "sha256", "head" (the first 8 bytes in hex),
// "date": [y,m,d,h,mi,s]}],
// "manifest": the text of "manifest.json", "last": the last entry's name} ("entries", "manifest"
// and "last" only when `details`). Absent when Python cannot open the archive at all.
inline std::optional<JsonValue> pythonZipRead(const QString &archive, bool details = true)
{
    static const QString script = QStringLiteral(R"(
import hashlib, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    report = {"testzip": z.testzip(), "count": len(z.infolist())}
    if sys.argv[2] == "details":
        report["entries"] = [{"name": i.filename, "method": i.compress_type, "flags": i.flag_bits,
            "madeBy": i.create_version, "needed": i.extract_version, "system": i.create_system, "mode": i.external_attr >> 16,
            "size": i.file_size, "sha256": hashlib.sha256(z.read(i)).hexdigest(), "head": z.read(i)[:8].hex(),
            "date": list(i.date_time)} for i in z.infolist()]
        names = z.namelist()
        if "manifest.json" in names:
            report["manifest"] = z.read("manifest.json").decode("utf-8")
        report["last"] = names[-1] if names else None
    json.dump(report, sys.stdout)
)");
    QProcess python;
    python.start(QStringLiteral("python3"),
        { QStringLiteral("-c"), script, archive,
            details ? QStringLiteral("details") : QStringLiteral("summary") });
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return std::nullopt;
    const Result<JsonValue> parsed = parseJson(python.readAllStandardOutput());
    if (!parsed.ok())
        return std::nullopt;
    return parsed.value();
}

} // namespace tessaly::test
