#include "VisionTypes/BarcodeResult.h"

#include "VisionTypes/KeyedCoding.h"

#include <array>

namespace tessaly {

namespace {

struct SymbologyName {
    BarcodeResult::Symbology symbology;
    const char *raw;
};

constexpr std::array<SymbologyName, 10> symbologyNames { {
    { BarcodeResult::Symbology::qr, "qr" },
    { BarcodeResult::Symbology::aztec, "aztec" },
    { BarcodeResult::Symbology::pdf417, "pdf417" },
    { BarcodeResult::Symbology::code128, "code128" },
    { BarcodeResult::Symbology::code39, "code39" },
    { BarcodeResult::Symbology::ean8, "ean8" },
    { BarcodeResult::Symbology::ean13, "ean13" },
    { BarcodeResult::Symbology::upce, "upce" },
    { BarcodeResult::Symbology::dataMatrix, "dataMatrix" },
    { BarcodeResult::Symbology::other, "other" },
} };

} // namespace

QString BarcodeResult::rawValue(Symbology symbology)
{
    for (const SymbologyName &name : symbologyNames) {
        if (name.symbology == symbology)
            return QString::fromLatin1(name.raw);
    }
    return QStringLiteral("other");
}

std::optional<BarcodeResult::Symbology> BarcodeResult::symbologyFromRawValue(const QString &raw)
{
    for (const SymbologyName &name : symbologyNames) {
        if (raw == QLatin1String(name.raw))
            return name.symbology;
    }
    return std::nullopt;
}

JsonValue BarcodeResult::toJson() const
{
    keyed::Encoder out;
    out.write(QStringLiteral("symbology"), rawValue(symbology));
    out.write(QStringLiteral("payload"), payload);
    out.write(QStringLiteral("boundingBox"), boundingBox);
    return out.take();
}

Result<BarcodeResult> BarcodeResult::fromJson(const JsonValue &json)
{
    keyed::Decoder in(json, QStringLiteral("BarcodeResult"));
    QString raw;
    BarcodeResult result;
    in.read(u"symbology", raw);
    in.read(u"payload", result.payload);
    in.read(u"boundingBox", result.boundingBox);
    if (!in.ok())
        return in.error();
    const std::optional<Symbology> symbology = symbologyFromRawValue(raw);
    if (!symbology)
        return makeError(QStringLiteral("BarcodeResult: unknown symbology \"%1\"").arg(raw));
    result.symbology = *symbology;
    return result;
}

std::optional<QString> BarcodeResult::encodeList(const std::vector<BarcodeResult> &barcodes)
{
    JsonValue::Array array;
    array.reserve(barcodes.size());
    for (const BarcodeResult &barcode : barcodes)
        array.push_back(barcode.toJson());
    const Result<QByteArray> written = writeJson(JsonValue(std::move(array)));
    if (!written)
        return std::nullopt;
    return QString::fromUtf8(*written);
}

std::vector<BarcodeResult> BarcodeResult::decodeList(const std::optional<QString> &json)
{
    if (!json)
        return {};
    const Result<JsonValue> parsed = parseJson(json->toUtf8());
    if (!parsed)
        return {};
    const JsonValue::Array *array = parsed->toArray();
    if (!array)
        return {};
    std::vector<BarcodeResult> barcodes;
    for (const JsonValue &element : *array) {
        Result<BarcodeResult> barcode = fromJson(element);
        if (!barcode)
            return {};
        barcodes.push_back(std::move(*barcode));
    }
    return barcodes;
}

bool operator==(const BarcodeResult &a, const BarcodeResult &b)
{
    return a.symbology == b.symbology && a.payload == b.payload && a.boundingBox == b.boundingBox;
}

} // namespace tessaly
