#pragma once

#include "VisionTypes/ScreenshotOrigin.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QSettings;

namespace tessaly {

class CloudKeyValueStore;

// The screen edge the history panel slides in from; stored as "left" or "right".
enum class PanelEdge { left, right };

// The one settings object of the program: every preference and remembered piece of interface
// state, each a property backed by one QSettings key. Writing a property stores it at once;
// each property has its own change signal, emitted only when a write changes the value. The
// library size limit and its confirmation are also mirrored into the cloud key-value store
// (never under a test host), so that every machine of the account keeps the same limit.
//
// Belongs to the main thread.
class AppSettings : public QObject {
    Q_OBJECT
public:
    // The number stored for "no limit", in both stores.
    static constexpr int64_t unlimitedStoredLimit = 1'000'000'000;
    static constexpr int64_t defaultLibraryCap = 1000;

    // Reads every setting from `defaults`; writes nothing. `keyValueStore` may be null (no
    // mirroring). `isTestHost` decides whether the cloud key-value store may be written.
    explicit AppSettings(QSettings &defaults, CloudKeyValueStore *keyValueStore = nullptr,
        std::function<bool()> isTestHost = runsUnderTestHost, QObject *parent = nullptr);

    // The process-wide instance over the standard settings ("halvrn7"/"Tessaly").
    static AppSettings &shared();
    // True when the environment names a test host: "XCTestConfigurationFilePath", or on Linux
    // "TESSALY_TEST_HOST" (set by our test runners).
    static bool runsUnderTestHost();
    // A limit of 5,000 or more is none (no limit); 200 or less is 200.
    static std::optional<int64_t> normalizedLibraryCap(std::optional<int64_t> cap);

    // The composition root hands over the key-value store once the cloud container is open.
    void setKeyValueStore(CloudKeyValueStore *store) { m_keyValueStore = store; }
    // The settings store every property is read from (the library wipe clears it).
    QSettings &defaults() const { return m_defaults; }

    // Re-reads every setting, notifying observers of changed values, writing nothing back.
    void reload();

    // A library limit pair: the limit (absent: keep everything) and whether it was confirmed.
    struct LibraryLimit {
        std::optional<int64_t> cap;
        bool confirmed = false;
        friend bool operator==(const LibraryLimit &, const LibraryLimit &) = default;
    };
    // Whether this process runs under a test host (the cloud key-value store is then neither read
    // nor written).
    bool isUnderTestHost() const { return m_isTestHost && m_isTestHost(); }
    // The pair as the defaults hold it ("import.screenshotCount", 1000 when missing or not a
    // number; "library.capConfirmed"), normalised.
    LibraryLimit localLibraryLimit() const;
    // The account's pair: the key-value store's limit when it holds one above 0 together with a
    // confirmation (never under a test host, never without a store), else the local pair.
    LibraryLimit readLibraryLimit(const CloudKeyValueStore *keyValueStore) const;
    // Any thread. Brings in what other machines wrote; when the key-value store holds a limit,
    // answers the account's pair (as readLibraryLimit with `local`); when it holds none, seeds it
    // with `local` (no limit stored as unlimitedStoredLimit) and answers `local`. Callers skip it
    // under a test host.
    static LibraryLimit reconcileCloudLibraryLimit(
        CloudKeyValueStore &keyValueStore, const LibraryLimit &local);

    bool isReloading() const { return m_isReloading; }
    void setIsReloading(bool value);

    std::optional<ScreenshotOrigin> activeSourceFilter() const { return m_v.activeSourceFilter; }
    QString lastSearchQuery() const { return m_v.lastSearchQuery; }
    bool onboardingDone() const { return m_v.onboardingDone; }
    bool intelligenceNoticeShown() const { return m_v.intelligenceNoticeShown; }
    bool actionButtonSetupHandled() const { return m_v.actionButtonSetupHandled; }
    std::optional<int64_t> libraryCap() const { return m_v.libraryCap; }
    bool libraryCapConfirmed() const { return m_v.libraryCapConfirmed; }
    QString feedbackContactEmail() const { return m_v.feedbackContactEmail; }
    bool panelVisibleInCaptures() const { return m_v.panelVisibleInCaptures; }
    bool hotSideEnabled() const { return m_v.hotSideEnabled; }
    bool desktopOnboardingDone() const { return m_v.desktopOnboardingDone; }
    int desktopOnboardingStep() const { return m_v.desktopOnboardingStep; }
    int panelHotKeyCode() const { return m_v.panelHotKeyCode; }
    int panelHotKeyModifiers() const { return m_v.panelHotKeyModifiers; }
    PanelEdge panelEdge() const { return m_v.panelEdge; }
    bool panelPinned() const { return m_v.panelPinned; }
    bool openAtLogin() const { return m_v.openAtLogin; }
    bool directAccessWarmedUp() const { return m_v.directAccessWarmedUp; }
    bool captureShortcutsFreed() const { return m_v.captureShortcutsFreed; }
    int captureFullScreenKeyCode() const { return m_v.captureFullScreenKeyCode; }
    int captureRegionKeyCode() const { return m_v.captureRegionKeyCode; }
    int captureInteractiveKeyCode() const { return m_v.captureInteractiveKeyCode; }
    int captureDelay() const { return m_v.captureDelay; }
    bool autoCopyAfterCapture() const { return m_v.autoCopyAfterCapture; }
    bool captureSoundEnabled() const { return m_v.captureSoundEnabled; }
    bool desktopMultiSelectionHintShown() const { return m_v.desktopMultiSelectionHintShown; }
    int panelCloseCount() const { return m_v.panelCloseCount; }
    // The annotation editor's own accessibility choices ("editor.reduceMotion",
    // "editor.differentiateWithoutColor"): motion reduced on top of whatever the desktop asks,
    // and the selected ink swatch marked by more than its colour.
    bool editorReduceMotion() const { return m_v.editorReduceMotion; }
    bool editorDifferentiateWithoutColor() const { return m_v.editorDifferentiateWithoutColor; }
    // The host of the maps site that the detail column's "Open in Maps" searches
    // ("detail.mapsSearchHost"; https://<host>/?q=<address>). A value that is not a plain host
    // name reads as the default.
    QString mapsSearchHost() const { return m_v.mapsSearchHost; }
    static constexpr const char *defaultMapsSearchHost = "maps.google.com";
    static QString normalizedMapsSearchHost(const QString &host);

    void setActiveSourceFilter(std::optional<ScreenshotOrigin> value);
    void setLastSearchQuery(const QString &value);
    void setOnboardingDone(bool value);
    void setIntelligenceNoticeShown(bool value);
    void setActionButtonSetupHandled(bool value);
    void setLibraryCap(std::optional<int64_t> value);
    void setLibraryCapConfirmed(bool value);
    void setFeedbackContactEmail(const QString &value);
    void setPanelVisibleInCaptures(bool value);
    void setHotSideEnabled(bool value);
    void setDesktopOnboardingDone(bool value);
    void setDesktopOnboardingStep(int value);
    void setPanelHotKeyCode(int value);
    void setPanelHotKeyModifiers(int value);
    void setPanelEdge(PanelEdge value);
    void setPanelPinned(bool value);
    void setOpenAtLogin(bool value);
    void setDirectAccessWarmedUp(bool value);
    void setCaptureShortcutsFreed(bool value);
    void setCaptureFullScreenKeyCode(int value);
    void setCaptureRegionKeyCode(int value);
    void setCaptureInteractiveKeyCode(int value);
    void setCaptureDelay(int value);
    void setAutoCopyAfterCapture(bool value);
    void setCaptureSoundEnabled(bool value);
    void setDesktopMultiSelectionHintShown(bool value);
    void setPanelCloseCount(int value);
    void setEditorReduceMotion(bool value);
    void setEditorDifferentiateWithoutColor(bool value);
    void setMapsSearchHost(const QString &value);

Q_SIGNALS:
    void isReloadingChanged(bool value);
    void activeSourceFilterChanged(std::optional<tessaly::ScreenshotOrigin> value);
    void lastSearchQueryChanged(const QString &value);
    void onboardingDoneChanged(bool value);
    void intelligenceNoticeShownChanged(bool value);
    void actionButtonSetupHandledChanged(bool value);
    void libraryCapChanged(std::optional<int64_t> value);
    void libraryCapConfirmedChanged(bool value);
    void feedbackContactEmailChanged(const QString &value);
    void panelVisibleInCapturesChanged(bool value);
    void hotSideEnabledChanged(bool value);
    void desktopOnboardingDoneChanged(bool value);
    void desktopOnboardingStepChanged(int value);
    void panelHotKeyCodeChanged(int value);
    void panelHotKeyModifiersChanged(int value);
    void panelEdgeChanged(tessaly::PanelEdge value);
    void panelPinnedChanged(bool value);
    void openAtLoginChanged(bool value);
    void directAccessWarmedUpChanged(bool value);
    void captureShortcutsFreedChanged(bool value);
    void captureFullScreenKeyCodeChanged(int value);
    void captureRegionKeyCodeChanged(int value);
    void captureInteractiveKeyCodeChanged(int value);
    void captureDelayChanged(int value);
    void autoCopyAfterCaptureChanged(bool value);
    void captureSoundEnabledChanged(bool value);
    void desktopMultiSelectionHintShownChanged(bool value);
    void panelCloseCountChanged(int value);
    void editorReduceMotionChanged(bool value);
    void editorDifferentiateWithoutColorChanged(bool value);
    void mapsSearchHostChanged(const QString &value);

private:
    // The 30 settings, in the order they are read.
    struct Values {
        std::optional<ScreenshotOrigin> activeSourceFilter;
        QString lastSearchQuery;
        bool onboardingDone = false;
        bool intelligenceNoticeShown = false;
        bool actionButtonSetupHandled = false;
        std::optional<int64_t> libraryCap;
        bool libraryCapConfirmed = false;
        QString feedbackContactEmail;
        bool panelVisibleInCaptures = false;
        bool hotSideEnabled = true;
        bool desktopOnboardingDone = false;
        int desktopOnboardingStep = 0;
        int panelHotKeyCode = 0;
        int panelHotKeyModifiers = 0;
        PanelEdge panelEdge = PanelEdge::right;
        bool panelPinned = false;
        bool openAtLogin = false;
        bool directAccessWarmedUp = false;
        bool captureShortcutsFreed = false;
        int captureFullScreenKeyCode = 0;
        int captureRegionKeyCode = 0;
        int captureInteractiveKeyCode = 0;
        int captureDelay = 0;
        bool autoCopyAfterCapture = true;
        bool captureSoundEnabled = true;
        bool desktopMultiSelectionHintShown = false;
        int panelCloseCount = 0;
        bool editorReduceMotion = false;
        bool editorDifferentiateWithoutColor = false;
        QString mapsSearchHost = QString::fromLatin1(defaultMapsSearchHost);
    };

    Values readAll() const;
    template<class T, class Signal, class Hook>
    void assign(T &field, T value, Signal signal, Hook hook);
    template<class T, class Signal>
    void assignAndPersist(T &field, T value, Signal signal, const char *key);
    void persist(const char *key, const QVariant &value);
    void libraryCapHook(std::optional<int64_t> old);
    void libraryCapConfirmedHook(bool old);
    bool mayWriteKeyValueStore() const;

    QSettings &m_defaults;
    CloudKeyValueStore *m_keyValueStore;
    std::function<bool()> m_isTestHost;
    bool m_isReloading = false;
    Values m_v;
};

} // namespace tessaly
