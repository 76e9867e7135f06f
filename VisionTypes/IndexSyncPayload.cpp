#include "VisionTypes/IndexSyncPayload.h"

#include "Core/LzfseDecoder.h"
#include "Core/LzfseEncoder.h"
#include "VisionTypes/KeyedCoding.h"
#include "VisionTypes/RecordEquality.h"

#include <plist/plist.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <type_traits>

namespace tessaly {

// ---- Quality ----

IndexSyncPayload::Quality::Quality(
    int64_t osMajorVersion, bool appleIntelligenceAvailable, QString ocrRecognitionLevel)
    : osMajorVersion(osMajorVersion)
    , appleIntelligenceAvailable(appleIntelligenceAvailable)
    , ocrRecognitionLevel(std::move(ocrRecognitionLevel))
{
}

int IndexSyncPayload::Quality::levelRank() const
{
    if (ocrRecognitionLevel == QLatin1String("accurate"))
        return 2;
    if (ocrRecognitionLevel == QLatin1String("fast"))
        return 1;
    return 0;
}

int64_t IndexSyncPayload::Quality::packed() const
{
    const uint64_t bits = (uint64_t(osMajorVersion) << 32) | (appleIntelligenceAvailable ? 0x10000u : 0u)
        | uint64_t(levelRank());
    // Only versions beyond 2^30 - 1 could reach bit 62; it must never read as the flag.
    return clearingForcedFreshFlag(int64_t(bits));
}

IndexSyncPayload::Quality IndexSyncPayload::Quality::fromPacked(int64_t packed)
{
    const int code = int(packed & 0xFFFF);
    QString level = code == 2 ? QStringLiteral("accurate")
        : code == 1           ? QStringLiteral("fast")
                              : QStringLiteral("unknown");
    // Arithmetic shift: bit 63 is the sign of the version.
    const int64_t version = clearingForcedFreshFlag(packed) >> 32;
    return Quality(version, (packed & 0x10000) != 0, std::move(level));
}

bool operator<(const IndexSyncPayload::Quality &a, const IndexSyncPayload::Quality &b)
{
    if (a.osMajorVersion != b.osMajorVersion)
        return a.osMajorVersion < b.osMajorVersion;
    if (a.appleIntelligenceAvailable != b.appleIntelligenceAvailable)
        return !a.appleIntelligenceAvailable;
    return a.levelRank() < b.levelRank();
}

bool compareIndexPayloadKeys(int64_t qualityA, int64_t computedAtA, int64_t qualityB, int64_t computedAtB)
{
    using Quality = IndexSyncPayload::Quality;
    const bool markedA = Quality::hasForcedFreshFlag(qualityA);
    const bool markedB = Quality::hasForcedFreshFlag(qualityB);
    const int64_t valueA = Quality::clearingForcedFreshFlag(qualityA);
    const int64_t valueB = Quality::clearingForcedFreshFlag(qualityB);
    if (!markedA && !markedB)
        return valueA != valueB ? valueA > valueB : computedAtA > computedAtB;
    if (computedAtA == computedAtB)
        return markedA && !markedB;
    if (computedAtA > computedAtB)
        return markedA || valueA >= valueB;
    return !markedB && valueA > valueB;
}

// ---- Record ----

IndexSyncPayload::IndexSyncPayload(int64_t version, QString ocrText, std::vector<OCRLine> ocrLines,
    std::optional<std::vector<QString>> tags, std::optional<Rect> salientRect,
    std::optional<double> aestheticsScore, std::optional<QByteArray> featurePrint,
    std::optional<int64_t> featurePrintRevision, std::optional<QByteArray> sentenceEmbedding,
    std::optional<int64_t> embeddingRevision, std::optional<QString> embeddingLanguage,
    std::optional<QString> tablesJSON, std::optional<QString> barcodesJSON, int64_t osMajorVersion,
    bool appleIntelligenceAvailable, QString ocrRecognitionLevel)
    : version(version)
    , ocrText(std::move(ocrText))
    , ocrLines(std::move(ocrLines))
    , tags(std::move(tags))
    , salientRect(salientRect)
    , aestheticsScore(aestheticsScore)
    , featurePrint(std::move(featurePrint))
    , featurePrintRevision(featurePrintRevision)
    , sentenceEmbedding(std::move(sentenceEmbedding))
    , embeddingRevision(embeddingRevision)
    , embeddingLanguage(std::move(embeddingLanguage))
    , tablesJSON(std::move(tablesJSON))
    , barcodesJSON(std::move(barcodesJSON))
    , osMajorVersion(osMajorVersion)
    , appleIntelligenceAvailable(appleIntelligenceAvailable)
    , ocrRecognitionLevel(std::move(ocrRecognitionLevel))
{
}

IndexSyncPayload::Quality IndexSyncPayload::quality() const
{
    return Quality(osMajorVersion, appleIntelligenceAvailable, ocrRecognitionLevel);
}

IndexSyncPayload::StorageTier IndexSyncPayload::storageTier(qint64 byteCount)
{
    if (byteCount <= inlineByteLimit)
        return StorageTier::inline_;
    if (byteCount <= assetByteLimit)
        return StorageTier::asset;
    return StorageTier::tooLarge;
}

namespace {

bool sameTags(const std::optional<std::vector<QString>> &a, const std::optional<std::vector<QString>> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    return std::equal(a->begin(), a->end(), b->begin(), b->end(),
        [](const QString &x, const QString &y) { return textEquivalent(x, y); });
}

} // namespace

bool operator==(const IndexSyncPayload &a, const IndexSyncPayload &b)
{
    return a.version == b.version && textEquivalent(a.ocrText, b.ocrText) && a.ocrLines == b.ocrLines
        && sameTags(a.tags, b.tags) && a.salientRect == b.salientRect
        && a.aestheticsScore == b.aestheticsScore && a.featurePrint == b.featurePrint
        && a.featurePrintRevision == b.featurePrintRevision && a.sentenceEmbedding == b.sentenceEmbedding
        && a.embeddingRevision == b.embeddingRevision
        && textEquivalent(a.embeddingLanguage, b.embeddingLanguage)
        && textEquivalent(a.tablesJSON, b.tablesJSON) && textEquivalent(a.barcodesJSON, b.barcodesJSON)
        && a.osMajorVersion == b.osMajorVersion
        && a.appleIntelligenceAvailable == b.appleIntelligenceAvailable
        && textEquivalent(a.ocrRecognitionLevel, b.ocrRecognitionLevel);
}

// ---- Property list ----

namespace {

struct PlistFree {
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// Records beneath the payload (lines, rectangles) define their keyed form as JsonValue; these
// two bridge it to property-list nodes. Nesting deeper than any record needs is cut off, so
// that a hostile property list cannot exhaust the stack.
constexpr int kMaxDepth = 32;

plist_t plistFromJson(const JsonValue &json, int depth = 0)
{
    if (depth > kMaxDepth)
        return nullptr;
    switch (json.type()) {
    case JsonValue::Type::Bool:
        return plist_new_bool(*json.toBool() ? 1 : 0);
    case JsonValue::Type::Int:
        // libplist keeps integers as 64-bit patterns; negative values go out as the 8-byte
        // signed integers of the binary format.
        return plist_new_uint(uint64_t(*json.toInt()));
    case JsonValue::Type::Double:
        return plist_new_real(*json.toDouble());
    case JsonValue::Type::String:
        return plist_new_string(json.toString()->toUtf8().constData());
    case JsonValue::Type::Array: {
        PlistPtr array(plist_new_array());
        for (const JsonValue &element : *json.toArray()) {
            plist_t item = plistFromJson(element, depth + 1);
            if (!item)
                return nullptr;
            plist_array_append_item(array.get(), item);
        }
        return array.release();
    }
    case JsonValue::Type::Object: {
        PlistPtr dict(plist_new_dict());
        for (const auto &[key, value] : *json.toObject()) {
            plist_t item = plistFromJson(value, depth + 1);
            if (!item)
                return nullptr;
            plist_dict_set_item(dict.get(), key.toUtf8().constData(), item);
        }
        return dict.release();
    }
    default:
        return nullptr; // the records never hold null
    }
}

QString plistString(plist_t node)
{
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
    return text ? QString::fromUtf8(text, qsizetype(length)) : QString();
}

// Types without a JSON counterpart (data, dates, UIDs) read as null, which the record
// decoders treat as absent: fine for unknown keys, a failure for required ones.
JsonValue jsonFromPlist(plist_t node, int depth = 0)
{
    if (depth > kMaxDepth)
        return JsonValue();
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return JsonValue(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return JsonValue(int64_t(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return JsonValue(value);
    }
    case PLIST_STRING:
        return JsonValue(plistString(node));
    case PLIST_ARRAY: {
        JsonValue::Array array;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i)
            array.push_back(jsonFromPlist(plist_array_get_item(node, i), depth + 1));
        return JsonValue(std::move(array));
    }
    case PLIST_DICT: {
        JsonValue object = JsonValue::object();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!key)
                break;
            object.insert(QString::fromUtf8(key), jsonFromPlist(value, depth + 1));
            free(key);
        }
        free(iter);
        return object;
    }
    default:
        return JsonValue();
    }
}

// Typed values of the payload's own keys, to and from property-list nodes.
plist_t toPlist(int64_t value)
{
    return plist_new_uint(uint64_t(value));
}
plist_t toPlist(bool value)
{
    return plist_new_bool(value ? 1 : 0);
}
plist_t toPlist(double value)
{
    return plist_new_real(value);
}
plist_t toPlist(const QString &value)
{
    return plist_new_string(value.toUtf8().constData());
}
plist_t toPlist(const QByteArray &value)
{
    return plist_new_data(value.constData(), uint64_t(value.size()));
}
plist_t toPlist(const Rect &value)
{
    return plistFromJson(value.toJson());
}
plist_t toPlist(const std::vector<QString> &value)
{
    return plistFromJson(keyed::Coder<std::vector<QString>>::encode(value));
}
plist_t toPlist(const std::vector<OCRLine> &value)
{
    return plistFromJson(keyed::Coder<std::vector<OCRLine>>::encode(value));
}

bool fromPlist(plist_t node, int64_t &out)
{
    if (plist_get_node_type(node) != PLIST_UINT)
        return false;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    out = int64_t(value);
    return true;
}
bool fromPlist(plist_t node, bool &out)
{
    if (plist_get_node_type(node) != PLIST_BOOLEAN)
        return false;
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    out = value != 0;
    return true;
}
bool fromPlist(plist_t node, double &out)
{
    // An integer is a number too: a writer may store a whole score as one.
    if (plist_get_node_type(node) == PLIST_UINT) {
        int64_t whole = 0;
        fromPlist(node, whole);
        out = double(whole);
        return true;
    }
    if (plist_get_node_type(node) != PLIST_REAL)
        return false;
    plist_get_real_val(node, &out);
    return true;
}
bool fromPlist(plist_t node, QString &out)
{
    if (plist_get_node_type(node) != PLIST_STRING)
        return false;
    out = plistString(node);
    return true;
}
bool fromPlist(plist_t node, QByteArray &out)
{
    if (plist_get_node_type(node) != PLIST_DATA)
        return false;
    uint64_t length = 0;
    const char *bytes = plist_get_data_ptr(node, &length);
    out = QByteArray(bytes, qsizetype(length));
    return true;
}
template<class T>
bool fromPlistViaJson(plist_t node, T &out)
{
    Result<T> decoded = keyed::Coder<T>::decode(jsonFromPlist(node));
    if (!decoded)
        return false;
    out = std::move(decoded).value();
    return true;
}
bool fromPlist(plist_t node, Rect &out)
{
    return fromPlistViaJson(node, out);
}
bool fromPlist(plist_t node, std::vector<QString> &out)
{
    return fromPlistViaJson(node, out);
}
bool fromPlist(plist_t node, std::vector<OCRLine> &out)
{
    return fromPlistViaJson(node, out);
}

class DictWriter {
public:
    DictWriter()
        : m_dict(plist_new_dict())
    {
    }

    template<class T>
    void write(const char *key, const T &value)
    {
        plist_t node = toPlist(value);
        if (!node) {
            m_ok = false;
            return;
        }
        plist_dict_set_item(m_dict.get(), key, node);
    }

    template<class T>
    void writeOptional(const char *key, const std::optional<T> &value)
    {
        if (value)
            write(key, *value);
    }

    std::optional<QByteArray> binary() const
    {
        if (!m_ok)
            return std::nullopt;
        char *bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(m_dict.get(), &bytes, &length);
        if (!bytes || length == 0)
            return std::nullopt;
        QByteArray out(bytes, qsizetype(length));
        plist_to_bin_free(bytes);
        return out;
    }

private:
    PlistPtr m_dict;
    bool m_ok = true;
};

class DictReader {
public:
    explicit DictReader(plist_t dict)
        : m_dict(dict)
    {
    }
    bool ok() const { return m_ok; }

    template<class T>
    void read(const char *key, T &out)
    {
        plist_t node = plist_dict_get_item(m_dict, key);
        if (!node || !fromPlist(node, out))
            m_ok = false;
    }

    template<class T>
    void readOptional(const char *key, std::optional<T> &out)
    {
        out.reset();
        plist_t node = plist_dict_get_item(m_dict, key);
        if (!node)
            return;
        T value {};
        if (fromPlist(node, value))
            out = std::move(value);
        else
            m_ok = false;
    }

private:
    plist_t m_dict;
    bool m_ok = true;
};

} // namespace

std::optional<QByteArray> IndexSyncPayload::encodeCompressed() const
{
    DictWriter out;
    out.write("version", version);
    out.write("ocrText", ocrText);
    out.write("ocrLines", ocrLines);
    out.writeOptional("tags", tags);
    out.writeOptional("salientRect", salientRect);
    out.writeOptional("aestheticsScore", aestheticsScore);
    out.writeOptional("featurePrint", featurePrint);
    out.writeOptional("featurePrintRevision", featurePrintRevision);
    out.writeOptional("sentenceEmbedding", sentenceEmbedding);
    out.writeOptional("embeddingRevision", embeddingRevision);
    out.writeOptional("embeddingLanguage", embeddingLanguage);
    out.writeOptional("tablesJSON", tablesJSON);
    out.writeOptional("barcodesJSON", barcodesJSON);
    out.write("osMajorVersion", osMajorVersion);
    out.write("appleIntelligenceAvailable", appleIntelligenceAvailable);
    out.write("ocrRecognitionLevel", ocrRecognitionLevel);
    const std::optional<QByteArray> plist = out.binary();
    if (!plist)
        return std::nullopt;
    return lzfseEncode(*plist);
}

std::optional<IndexSyncPayload> IndexSyncPayload::decode(QByteArrayView compressed)
{
    const Result<QByteArray> plist = lzfseDecode(compressed, maxDecompressedBytes);
    if (!plist || plist->size() > qsizetype(std::numeric_limits<uint32_t>::max()))
        return std::nullopt;
    plist_t rootNode = nullptr;
    plist_from_bin(plist->constData(), uint32_t(plist->size()), &rootNode);
    const PlistPtr root(rootNode);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;

    DictReader in(root.get());
    IndexSyncPayload p;
    in.read("version", p.version);
    in.read("ocrText", p.ocrText);
    in.read("ocrLines", p.ocrLines);
    in.readOptional("tags", p.tags);
    in.readOptional("salientRect", p.salientRect);
    in.readOptional("aestheticsScore", p.aestheticsScore);
    in.readOptional("featurePrint", p.featurePrint);
    in.readOptional("featurePrintRevision", p.featurePrintRevision);
    in.readOptional("sentenceEmbedding", p.sentenceEmbedding);
    in.readOptional("embeddingRevision", p.embeddingRevision);
    in.readOptional("embeddingLanguage", p.embeddingLanguage);
    in.readOptional("tablesJSON", p.tablesJSON);
    in.readOptional("barcodesJSON", p.barcodesJSON);
    in.read("osMajorVersion", p.osMajorVersion);
    in.read("appleIntelligenceAvailable", p.appleIntelligenceAvailable);
    in.read("ocrRecognitionLevel", p.ocrRecognitionLevel);
    if (!in.ok() || p.version > currentVersion)
        return std::nullopt;
    return p;
}

} // namespace tessaly
