#include "VisionTypes/DeviceMetadata.h"

#include "VisionTypes/KeyedCoding.h"
#include "VisionTypes/RecordEquality.h"
#include "VisionTypes/UnicodeText.h"

namespace tessaly {

ScreenshotSource DeviceMetadata::inferredSource() const
{
    const QString lowered = unicode::lowercased(model);
    if (lowered.contains(QLatin1String("apple watch")))
        return ScreenshotSource::watch;
    if (lowered.contains(QLatin1String("ipad")))
        return ScreenshotSource::ipad;
    return ScreenshotSource::iphone;
}

JsonValue DeviceMetadata::toJson() const
{
    keyed::Encoder out;
    out.write(QStringLiteral("make"), make);
    out.write(QStringLiteral("model"), model);
    out.writeOptional(QStringLiteral("software"), software);
    out.writeOptional(QStringLiteral("capturedAppName"), capturedAppName);
    out.writeOptional(QStringLiteral("capturedAppBundleId"), capturedAppBundleId);
    out.writeOptional(QStringLiteral("capturedOnDevice"), capturedOnDevice);
    return out.take();
}

Result<DeviceMetadata> DeviceMetadata::fromJson(const JsonValue &json)
{
    keyed::Decoder in(json, QStringLiteral("DeviceMetadata"));
    DeviceMetadata metadata;
    in.read(u"make", metadata.make);
    in.read(u"model", metadata.model);
    in.readOptional(u"software", metadata.software);
    in.readOptional(u"capturedAppName", metadata.capturedAppName);
    in.readOptional(u"capturedAppBundleId", metadata.capturedAppBundleId);
    in.readOptional(u"capturedOnDevice", metadata.capturedOnDevice);
    if (!in.ok())
        return in.error();
    return metadata;
}

bool operator==(const DeviceMetadata &a, const DeviceMetadata &b)
{
    return textEquivalent(a.make, b.make) && textEquivalent(a.model, b.model)
        && textEquivalent(a.software, b.software) && textEquivalent(a.capturedAppName, b.capturedAppName)
        && textEquivalent(a.capturedAppBundleId, b.capturedAppBundleId)
        && textEquivalent(a.capturedOnDevice, b.capturedOnDevice);
}

size_t qHash(const DeviceMetadata &metadata, size_t seed) noexcept
{
    const auto hashOptional = [](const std::optional<QString> &text) -> size_t {
        return text ? hashCombine(1, hashText(*text)) : 0;
    };
    seed = hashCombine(seed, hashText(metadata.make));
    seed = hashCombine(seed, hashText(metadata.model));
    seed = hashCombine(seed, hashOptional(metadata.software));
    seed = hashCombine(seed, hashOptional(metadata.capturedAppName));
    seed = hashCombine(seed, hashOptional(metadata.capturedAppBundleId));
    // Only when present, so that the hash of every record without it stays what it was.
    return metadata.capturedOnDevice ? hashCombine(seed, hashOptional(metadata.capturedOnDevice)) : seed;
}

} // namespace tessaly
