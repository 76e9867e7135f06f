/*
 * Settles the device family of an image from three kinds of evidence, strongest first: the model
 * name in its metadata, its pixel size, then the caller's hint. Both size tables are matched in
 * either orientation. classify() consults the watch table only when no model is named, and the car
 * table only once the candidate is a phone. Nothing is kept between calls.
 */
#include "Ingestion/SourceClassifier.h"

#include "Ingestion/ImageMetadataReader.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tessaly {

namespace {

using Size = std::pair<int64_t, int64_t>;

constexpr std::array<Size, 10> watchSizes { { { 352, 430 }, { 396, 484 }, { 410, 502 }, { 324, 394 },
    { 368, 448 }, { 272, 340 }, { 312, 390 }, { 374, 446 }, { 416, 496 }, { 422, 514 } } };
constexpr std::array<Size, 5> carPlaySizes { { { 800, 480 }, { 1280, 720 }, { 1920, 720 }, { 2400, 900 },
    { 960, 540 } } };

template<size_t N>
bool contains(const std::array<Size, N> &sizes, int64_t width, int64_t height)
{
    return std::any_of(sizes.begin(), sizes.end(), [&](const Size &size) {
        return size == Size { width, height } || size == Size { height, width };
    });
}

// Guards the dereferences in classify(): a missing, zero or negative dimension makes the size no
// evidence.
bool usableSize(std::optional<int64_t> width, std::optional<int64_t> height)
{
    return width && height && *width >= 1 && *height >= 1;
}

} // namespace

bool SourceClassifier::isWatchSize(int64_t width, int64_t height)
{
    return contains(watchSizes, width, height);
}

bool SourceClassifier::isCarPlaySize(int64_t width, int64_t height)
{
    return contains(carPlaySizes, width, height);
}

SourceClassifier::Result SourceClassifier::classify(const QByteArray &imageData, std::optional<int64_t> width,
    std::optional<int64_t> height, std::optional<ScreenshotSource> hint)
{
    Result result;
    ScreenshotSource candidate = ScreenshotSource::iphone;
    const auto fields = ImageMetadataReader::tiffFields(imageData);
    const QString model = fields ? fields->model.value_or(QString()) : QString();
    // A non-empty model also proves that fields is set, which the dereferences in this branch rely
    // on.
    if (!model.isEmpty()) {
        DeviceMetadata metadata(fields->make.value_or(QStringLiteral("Apple")), model, fields->software);
        candidate = metadata.inferredSource();
        result.metadata = std::move(metadata);
    } else if (usableSize(width, height) && isWatchSize(*width, *height)) {
        candidate = ScreenshotSource::watch;
    } else {
        candidate = hint.value_or(ScreenshotSource::iphone);
    }
    // Comes after the branches, so a phone named by model, hint or default can still turn into a
    // car display: 720 x 1280 with a phone hint ends as carplay. Metadata already stored stays as
    // it is.
    if (candidate == ScreenshotSource::iphone && usableSize(width, height) && isCarPlaySize(*width, *height))
        candidate = ScreenshotSource::carplay;
    result.source = candidate;
    return result;
}

// Without dimensions neither size table can match, so the model or the hint decides.
SourceClassifier::Result SourceClassifier::classify(
    const QByteArray &imageData, std::optional<ScreenshotSource> hint)
{
    return classify(imageData, std::nullopt, std::nullopt, hint);
}

} // namespace tessaly
