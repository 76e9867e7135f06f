#include "VisionTypes/IndexSyncPayload.h"

#include "Core/LzfseDecoder.h"
#include "Core/LzfseEncoder.h"
#include "VisionTypes/BinaryPropertyList.h"
#include "VisionTypes/KeyedCoding.h"
#include "VisionTypes/RecordEquality.h"

#include <plist/plist.h>

#include <QSet>

#include <algorithm>
#include <limits>
#include <map>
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

// Typed values of the payload's own keys, to property-list nodes.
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

// Reads a received payload straight from its binary property list, without building the
// whole tree first. Only the payload's own keys are read. Whatever a hostile list does (nest
// containers tens of thousands deep, reference one container from many places or from
// itself, claim huge counts), the work is bounded: records nest at most kMaxDepth deep, at most
// kMaxNodes values are built, at most kMaxTextBytes of text are converted and at most
// maxDecompressedBytes of data are copied, so
// any payload is read or refused in time linear in its size.
class PayloadReader {
public:
    // A payload's lines, tags and rectangle hold about a dozen values per recognised line;
    // a quarter million is far beyond any screenshot's text.
    static constexpr int64_t kMaxNodes = int64_t(1) << 18;
    // Text is converted, not copied, which costs far more per byte than data; the recognised
    // text of a screenshot, its lines and tags together stay far below this.
    static constexpr uint64_t kMaxTextBytes = uint64_t(16) << 20;
    // Data values from this size on are read as views of the list (see from(QByteArray)).
    static constexpr qsizetype kViewedDataBytes = qsizetype(1) << 20;

    explicit PayloadReader(const BinaryPropertyList &list)
        : m_list(list)
    {
    }

    bool ok() const { return m_ok; }

    // Finds the root dictionary's values for the payload's keys; the first of a repeated key
    // counts, other keys are skipped unread. False when the root is not a dictionary.
    bool readRoot()
    {
        const BinaryPropertyList::Object root = m_list.object(m_list.topObject());
        if (root.kind != BinaryPropertyList::Kind::dictionary || root.count > uint64_t(m_nodesLeft))
            return false;
        m_nodesLeft -= int64_t(root.count);
        for (uint64_t i = 0; i < root.count; ++i) {
            const std::optional<uint64_t> keyIndex = m_list.reference(root, i);
            const std::optional<uint64_t> valueIndex = m_list.reference(root, root.count + i);
            if (!keyIndex || !valueIndex)
                return false;
            const BinaryPropertyList::Object key = m_list.object(*keyIndex);
            if (!key.isString())
                return false;
            // Our keys are short; a long key is someone else's and is never decoded.
            if (key.count > kLongestKey)
                continue;
            const QString name = BinaryPropertyList::text(key);
            if (std::find(std::begin(kKeys), std::end(kKeys), name) != std::end(kKeys))
                m_rootValues.try_emplace(name, *valueIndex);
        }
        return true;
    }

    template<class T>
    void read(const char *key, T &out)
    {
        const std::optional<uint64_t> index = valueOf(key);
        if (!index || !from(m_list.object(*index), out))
            m_ok = false;
    }

    template<class T>
    void readOptional(const char *key, std::optional<T> &out)
    {
        out.reset();
        const std::optional<uint64_t> index = valueOf(key);
        if (!index)
            return;
        T value {};
        if (from(m_list.object(*index), value))
            out = std::move(value);
        else
            m_ok = false;
    }

private:
    using Kind = BinaryPropertyList::Kind;
    using Object = BinaryPropertyList::Object;
    static constexpr uint64_t kLongestKey = 64;
    static constexpr QLatin1StringView kKeys[] = { QLatin1StringView("version"), QLatin1StringView("ocrText"),
        QLatin1StringView("ocrLines"), QLatin1StringView("tags"), QLatin1StringView("salientRect"),
        QLatin1StringView("aestheticsScore"), QLatin1StringView("featurePrint"),
        QLatin1StringView("featurePrintRevision"), QLatin1StringView("sentenceEmbedding"),
        QLatin1StringView("embeddingRevision"), QLatin1StringView("embeddingLanguage"),
        QLatin1StringView("tablesJSON"), QLatin1StringView("barcodesJSON"), QLatin1StringView("osMajorVersion"),
        QLatin1StringView("appleIntelligenceAvailable"), QLatin1StringView("ocrRecognitionLevel") };

    std::optional<uint64_t> valueOf(const char *key) const
    {
        Q_ASSERT(std::find(std::begin(kKeys), std::end(kKeys), QLatin1StringView(key)) != std::end(kKeys));
        const auto found = m_rootValues.find(QString::fromLatin1(key));
        if (found == m_rootValues.end())
            return std::nullopt;
        return found->second;
    }

    // Charges n bytes of copied data, or of text to convert; false once that budget is spent.
    static bool spend(uint64_t &left, uint64_t n)
    {
        if (n > left)
            return false;
        left -= n;
        return true;
    }

    bool from(const Object &object, int64_t &out)
    {
        if (object.kind != Kind::integer)
            return false;
        out = object.integer;
        return true;
    }
    bool from(const Object &object, bool &out)
    {
        if (object.kind != Kind::boolean)
            return false;
        out = object.boolean;
        return true;
    }
    bool from(const Object &object, double &out)
    {
        // An integer is a number too: a writer may store a whole score as one.
        if (object.kind == Kind::integer) {
            out = double(object.integer);
            return true;
        }
        if (object.kind != Kind::real)
            return false;
        out = object.real;
        return true;
    }
    bool from(const Object &object, QString &out)
    {
        if (!object.isString() || !spend(m_textBytesLeft, uint64_t(object.bytes.size())))
            return false;
        out = BinaryPropertyList::text(object);
        return true;
    }
    bool from(const Object &object, QByteArray &out)
    {
        if (object.kind != Kind::data || !spend(m_dataBytesLeft, uint64_t(object.bytes.size())))
            return false;
        // A large value is left in the decoded list for now: decode() gives it the list's own
        // buffer afterwards, so that the payload's largest part is never held twice.
        if (object.bytes.size() >= kViewedDataBytes)
            out = QByteArray::fromRawData(object.bytes.data(), object.bytes.size());
        else
            out = object.bytes.toByteArray();
        return true;
    }
    template<class T>
    bool fromViaJson(const Object &object, T &out)
    {
        std::optional<JsonValue> json = toJson(object, 0);
        if (!json)
            return false;
        Result<T> decoded = keyed::Coder<T>::decode(*json);
        if (!decoded)
            return false;
        out = std::move(decoded).value();
        return true;
    }
    bool from(const Object &object, Rect &out) { return fromViaJson(object, out); }
    bool from(const Object &object, std::vector<QString> &out) { return fromViaJson(object, out); }
    bool from(const Object &object, std::vector<OCRLine> &out) { return fromViaJson(object, out); }

    // The keyed JSON form of a record beneath the payload. Types without a JSON counterpart
    // (data, dates, UIDs, null) read as null, which the record decoders treat as absent: fine
    // for unknown keys, a failure for required ones. Absent when the structure is malformed or
    // passes a limit; the payload is then refused as a whole.
    std::optional<JsonValue> toJson(const Object &object, int depth)
    {
        if (depth > kMaxDepth || m_nodesLeft <= 0)
            return std::nullopt;
        --m_nodesLeft;
        switch (object.kind) {
        case Kind::boolean:
            return JsonValue(object.boolean);
        case Kind::integer:
            return JsonValue(object.integer);
        case Kind::real:
            return JsonValue(object.real);
        case Kind::asciiString:
        case Kind::utf16String: {
            QString text;
            if (!from(object, text))
                return std::nullopt;
            return JsonValue(std::move(text));
        }
        case Kind::null:
        case Kind::date:
        case Kind::data:
        case Kind::uid:
            return JsonValue();
        case Kind::array: {
            // Counted before anything is reserved, so a claimed count cannot allocate.
            if (object.count > uint64_t(m_nodesLeft))
                return std::nullopt;
            JsonValue::Array array;
            array.reserve(size_t(object.count));
            for (uint64_t i = 0; i < object.count; ++i) {
                std::optional<JsonValue> element = elementJson(object, i, depth);
                if (!element)
                    return std::nullopt;
                array.push_back(*std::move(element));
            }
            return JsonValue(std::move(array));
        }
        case Kind::dictionary: {
            if (object.count > uint64_t(m_nodesLeft))
                return std::nullopt;
            JsonValue::Object members;
            members.reserve(size_t(object.count));
            QSet<QString> seen;
            for (uint64_t i = 0; i < object.count; ++i) {
                const std::optional<uint64_t> keyIndex = m_list.reference(object, i);
                if (!keyIndex)
                    return std::nullopt;
                const Object key = m_list.object(*keyIndex);
                QString name;
                if (!key.isString() || !from(key, name))
                    return std::nullopt;
                std::optional<JsonValue> value = elementJson(object, object.count + i, depth);
                if (!value)
                    return std::nullopt;
                if (!seen.contains(name)) {
                    seen.insert(name);
                    members.emplace_back(std::move(name), *std::move(value));
                }
            }
            return JsonValue(std::move(members));
        }
        default: // sets, and anything malformed
            return std::nullopt;
        }
    }

    std::optional<JsonValue> elementJson(const Object &container, uint64_t slot, int depth)
    {
        const std::optional<uint64_t> index = m_list.reference(container, slot);
        if (!index)
            return std::nullopt;
        return toJson(m_list.object(*index), depth + 1);
    }

    const BinaryPropertyList &m_list;
    std::map<QString, uint64_t> m_rootValues;
    int64_t m_nodesLeft = kMaxNodes;
    uint64_t m_dataBytesLeft = uint64_t(IndexSyncPayload::maxDecompressedBytes);
    uint64_t m_textBytesLeft = kMaxTextBytes;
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

namespace {

// The reader leaves large data values as views of the decoded list. The largest of them takes
// over the list's buffer, cut down to its bytes in place (dropping leading bytes of a buffer
// nothing else shares moves its start, not its bytes); any other is copied first, while the
// buffer still holds it.
void adoptViewedData(QByteArray &&plist, std::initializer_list<std::optional<QByteArray> *> values)
{
    const char *const begin = plist.constData();
    const char *const end = begin + plist.size();
    const auto viewed = [&](const std::optional<QByteArray> *value) {
        return *value && !(*value)->isEmpty() && (*value)->constData() >= begin && (*value)->constData() < end;
    };
    std::optional<QByteArray> *largest = nullptr;
    for (std::optional<QByteArray> *value : values) {
        if (viewed(value) && (!largest || (*value)->size() > (*largest)->size()))
            largest = value;
    }
    if (!largest)
        return;
    for (std::optional<QByteArray> *value : values) {
        if (value != largest && viewed(value))
            *value = QByteArray((*value)->constData(), (*value)->size());
    }
    const qsizetype offset = (*largest)->constData() - begin;
    const qsizetype size = (*largest)->size();
    QByteArray own = std::move(plist);
    own.truncate(offset + size);
    own.remove(0, offset);
    *largest = std::move(own);
}

} // namespace

std::optional<IndexSyncPayload> IndexSyncPayload::decode(QByteArrayView compressed)
{
    Result<QByteArray> plist = lzfseDecode(compressed, maxDecompressedBytes);
    if (!plist)
        return std::nullopt;
    const std::optional<BinaryPropertyList> list = BinaryPropertyList::open(*plist);
    if (!list)
        return std::nullopt;
    PayloadReader in(*list);
    if (!in.readRoot())
        return std::nullopt;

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
    adoptViewedData(std::move(*plist), { &p.featurePrint, &p.sentenceEmbedding });
    return std::optional<IndexSyncPayload>(std::move(p));
}

} // namespace tessaly
