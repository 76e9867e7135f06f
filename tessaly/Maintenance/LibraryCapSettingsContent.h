#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QSlider;

namespace tessaly {

class AppSettings;
class ConfirmationDialog;
class LibraryCapExplainerView;
class ScreenshotStore;
class SyncActivityReporter;

// The library limit in the settings: a slider from 200 to 4,900 screenshots in steps of 100,
// with "Unlimited" at its top stop, the storage it stands for, and what the limit does. Letting
// go of the slider (or a key press on it) commits the value to the store, which applies it at
// once or answers that it needs confirmation; a lower limit is then explained in a sheet and
// confirmed in a destructive question before anything is deleted. Backing out anywhere puts the
// slider back on the limit in force. A trim that fails shows "Action Failed". Main thread.
class LibraryCapSettingsContent : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumCap = 200;
    static constexpr int unlimitedStop = 5000;
    static constexpr int step = 100;
    static constexpr int64_t bytesPerScreenshot = 3'000'000;

    struct Environment {
        // None: the section shows, but commits nothing.
        QPointer<ScreenshotStore> store;
        // The limit in force (the slider follows it).
        AppSettings *settings = nullptr;
        // Whether the first download may still add screenshots; none counts as settled.
        SyncActivityReporter *syncActivity = nullptr;
        std::function<bool()> isImporting;
        // Calls `changed` (while `receiver` lives) each time an import starts or ends, so that
        // the open explainer's import sentence follows it; unset: read once.
        std::function<void(QObject *receiver, std::function<void()> changed)> followImporting;
    };

    // One change that waits for the user's confirmation.
    struct PendingLibraryCap {
        QUuid id = QUuid::createUuid();
        int64_t newCap = 0;
        int64_t totalCount = 0;
        bool mayGrow = false;
        int64_t excess() const;
    };

    explicit LibraryCapSettingsContent(Environment environment, QWidget *parent = nullptr);
    ~LibraryCapSettingsContent() override;

    // "Unlimited" or "N screenshots" for a slider value.
    static QString capLabel(int value);
    static QString description(int value);
    // "≈ 3.0 GB" for a limit of 1,000.
    static QString estimate(int value);

    int importCapCount() const;
    QSlider *slider() const { return m_slider; }
    QLabel *estimateLabel() const { return m_estimate; }
    QLabel *syncNoteLabel() const { return m_syncNote; }
    QLabel *descriptionLabel() const { return m_description; }
    const std::optional<PendingLibraryCap> &pendingLibraryCap() const { return m_pending; }
    const std::optional<PendingLibraryCap> &confirmingLibraryCap() const { return m_confirming; }
    std::optional<int64_t> cleanupFailureCount() const { return m_cleanupFailureCount; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setImportCapCount(int value);
    void updateLabels();
    void updateSyncNote();
    void followStoreLimit();
    void commitImportCapCount();
    void revertImportCapCount();
    void presentExplainer(const PendingLibraryCap &pending);
    void presentConfirmation(const PendingLibraryCap &pending);
    void confirmLibraryCapDeletion(const PendingLibraryCap &pending);
    void presentFailure(int64_t count);
    int limitInForce() const;

    Environment m_env;
    QSlider *m_slider = nullptr;
    QLabel *m_capLabel = nullptr;
    QLabel *m_estimate = nullptr;
    QLabel *m_syncNote = nullptr;
    QLabel *m_description = nullptr;
    bool m_settingValue = false;
    std::optional<PendingLibraryCap> m_pending;
    std::optional<PendingLibraryCap> m_confirming;
    std::optional<int64_t> m_cleanupFailureCount;
    QPointer<LibraryCapExplainerView> m_explainer;
    QPointer<ConfirmationDialog> m_alert;
    QPointer<QWidget> m_failure;
};

} // namespace tessaly
