#pragma once

#include "Intelligence/DetectedDataItem.h"
#include "Intelligence/LiveTextAnalysis.h"
#include "Intelligence/ScreenshotContext.h"
#include "VisionTypes/BarcodeResult.h"
#include "VisionTypes/DocumentTable.h"
#include "VisionTypes/Screenshot.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace tessaly {

class Clock;
class LiveTextAnalysisCache;
class QuickLookSummarizer;
class ScreenshotStore;
class VisionEngine;

// What the preview shows of one screenshot, and the loaders that fill it. Each loader is keyed
// by the values whose change must reload it: a new key starts it again, and a run writes its
// results only while its generation is still the latest, so a late result of the screenshot
// shown before never lands in the one shown now. File reads, decoding and rendering run off the
// GUI thread.
//
// What it holds is redaction-safe: a redacted screenshot (or one whose annotations cannot be
// read) is shown only as its composite with every stroke flattened in, or not at all; its text
// is the text of the lines clear of every redaction, and none when the annotations cannot be
// read. Main thread.
class QuickLookPreview : public QObject {
    Q_OBJECT
public:
    static constexpr double displayMaxPixelSize = 3000;

    struct Services {
        ScreenshotStore *store = nullptr; // rows, access marks, stored summaries; none reads nothing
        Clock *clock = nullptr; // the system clock when null
        // The image of a file decoded at most this many pixels on its longest side; null when it
        // cannot be read (the shared thumbnail cache when unset).
        std::function<QCoro::Task<QImage>(QString path, double maxPixelSize)> loadImage;
        QuickLookSummarizer *summarizer = nullptr; // none: no summary
        std::shared_ptr<VisionEngine> barcodeReader; // none: no codes are read
        // Where the Live Text analyses of recent screenshots are kept (the shared cache when null).
        LiveTextAnalysisCache *liveTextCache = nullptr;
        // The user defaults holding "liveText.firstRunDemoShown"; none shows no first-run highlight.
        QSettings *defaults = nullptr;
    };

    static constexpr std::chrono::milliseconds liveTextDebounce { 400 };
    static constexpr std::chrono::milliseconds liveTextDemoDelay { 2000 };
    static inline const QString liveTextDemoShownKey = QStringLiteral("liveText.firstRunDemoShown");

    explicit QuickLookPreview(Services services, QObject *parent = nullptr);
    ~QuickLookPreview() override;

    // Shows `shot` (and its original at `originalPath` when the feed knows one); restarts the
    // loaders whose keys changed.
    void setShot(const Screenshot &shot, std::optional<QString> originalPath = std::nullopt);
    // The preview is on screen: the detections that wait for it may run (after 1 ms, once).
    void markPresented();

    const std::optional<Screenshot> &shot() const { return m_shot; }
    // The library the preview reads; none in a preview without one.
    ScreenshotStore *store() const { return m_services.store; }
    // Whether the library syncs to a cloud; without one no upload state is shown.
    bool isCloudConfigured() const;
    const std::optional<QString> &originalPath() const { return m_originalPath; }
    bool isPresented() const { return m_isPresented; }

    // The picture the image area shows: the composite for a redacted screenshot, else the plain
    // display image (its strokes drawn over it by the view). Null while none.
    QImage shownImage() const;
    // The strokes the view draws over the shown picture: none when the composite is shown.
    bool drawsAnnotations() const;
    const QImage &displayImage() const { return m_displayImage; }
    const std::optional<QString> &displayImageSourcePath() const { return m_displayImageSourcePath; }
    bool imageLoadFailed() const { return m_imageLoadFailed; }
    const QImage &compositedImage() const { return m_compositedImage; }
    bool compositeFailed() const { return m_compositeFailed; }
    const std::optional<QString> &recognizedText() const { return m_recognizedText; }
    const std::vector<OCRLine> &safeLines() const { return m_safeLines; }
    const std::vector<DetectedDataItem> &detectedDataItems() const { return m_detectedDataItems; }
    // The tables of the redaction-safe copy indexing stored, while it belongs to the row as it is.
    const std::vector<DocumentTable> &safeTables() const { return m_safeTables; }
    // The codes of the picture as the user sees it (strokes flattened in), once presented.
    const std::vector<BarcodeResult> &barcodes() const { return m_barcodes; }
    const std::optional<QString> &contentSignalsKey() const { return m_contentSignalsKey; }
    const std::optional<QString> &aiSummary() const { return m_aiSummary; }
    bool isSmartTextAvailable() const { return m_isSmartTextAvailable; }
    const std::optional<QString> &fileSizeString() const { return m_fileSizeString; }
    // Live Text over the shown picture: none while it is not presented, not yet at rest, or has
    // nothing selectable. One object per analysis, so its identity tells a new one.
    const std::shared_ptr<const LiveTextAnalysis> &liveTextAnalysis() const { return m_liveTextAnalysis; }

    // The original of the shown screenshot arrived: replaces the picture when it is another file.
    void showOriginal(const QString &originalPath);

    // The file sizes of the info column: decimal units (1 kB = 1,000 bytes), as file managers
    // count them.
    static QString formattedFileSize(int64_t bytes);
    // The text of the preview's summary key, "<id>-<revision>".
    static QString signalsKey(const Screenshot &shot);

Q_SIGNALS:
    // Something the views show changed.
    void changed();
    // The first fresh Live Text of this user's defaults has rested: its items are to be shown once.
    void liveTextDemoDue();

private:
    struct Keyed {
        QString key;
        uint64_t generation = 0;
    };
    // Starts `loader` again when `key` differs from the last one; the run's generation.
    static bool restartWhenChanged(Keyed &slot, const QString &key);
    QCoro::Task<> loadDisplayImage(uint64_t generation);
    QCoro::Task<> upgradeDisplayImage(QString sourcePath, uint64_t generation);
    QCoro::Task<> loadCompositedImage(uint64_t generation);
    QCoro::Task<> loadTextAndSignals(uint64_t generation);
    QCoro::Task<> loadAISummary(uint64_t generation);
    // What the language model is told of the shown screenshot: its redaction-safe text, lines and
    // tags from its fresh row, its codes and tables unless it has redactions, its detected data,
    // its place in the stack it forms with the screenshots taken around it, and its capture
    // facts. None when another screenshot is shown meanwhile.
    QCoro::Task<std::optional<ScreenshotContext>> buildSummaryContext();
    // The display picture with every stroke drawn in, as the model sees it; none without a
    // picture or when the strokes cannot be read.
    QCoro::Task<std::optional<QImage>> makeCompositedImage();
    QCoro::Task<> loadFileSize(uint64_t generation);
    QCoro::Task<> loadLiveTextAnalysis(uint64_t generation);
    QCoro::Task<> scheduleLiveTextDemo(uint64_t generation);
    void startLiveTextIfNeeded();
    QCoro::Task<std::optional<Screenshot>> readRow(QUuid id);
    QCoro::Task<std::vector<DocumentTable>> readSafeTables(Screenshot row);
    QCoro::Task<QImage> loadImage(QString path);
    void startCompositeIfNeeded();
    void restartLoaders(bool idChanged);

    Services m_services;
    std::optional<Screenshot> m_shot;
    std::optional<QString> m_originalPath;
    bool m_isPresented = false;
    bool m_presentScheduled = false;

    QImage m_displayImage;
    std::optional<QString> m_displayImageSourcePath;
    bool m_imageLoadFailed = false;
    QImage m_compositedImage;
    bool m_compositeFailed = false;
    std::optional<QString> m_recognizedText;
    std::vector<OCRLine> m_safeLines;
    std::vector<DetectedDataItem> m_detectedDataItems;
    std::vector<DocumentTable> m_safeTables;
    std::vector<BarcodeResult> m_barcodes;
    std::optional<QString> m_contentSignalsKey;
    std::optional<QString> m_aiSummary;
    bool m_isSmartTextAvailable = false;
    std::optional<QString> m_fileSizeString;
    std::shared_ptr<const LiveTextAnalysis> m_liveTextAnalysis;

    Keyed m_imageTask;
    Keyed m_upgradeTask;
    Keyed m_compositeTask;
    Keyed m_textTask;
    Keyed m_summaryTask;
    Keyed m_fileSizeTask;
    Keyed m_liveTextTask;
};

} // namespace tessaly
