#pragma once

#include "tessaly/Feed/FeedQuickLook.h"
#include "tessaly/QuickLook/QuickLookInfoColumn.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tessaly {

class Pasteboard;
class QuickLookPictureFrame;
class QuickLookPreview;
class QuickLookZoomableImage;
class RestoreOriginalConfirmation;
class SharedBadge;
class ToastHUD;

// Everything inside the preview window for one screenshot: the close button and the toolbar
// (Copy Image, Edit or View Only, Restore Original, Invite to Collaborate…, Move to Trash), the
// picture (with its Live Text) or the
// state that stands in for it, and the info column, stacked for a landscape screenshot and side
// by side for a portrait one.
class QuickLookContentView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        Pasteboard *pasteboard = nullptr; // none: Copy Image fails
        ToastHUD *toasts = nullptr; // the shared one when null
        QuickLookInfoColumn::Actions info;
    };

    QuickLookContentView(QuickLookPreview &preview, Services services, std::function<void()> onClose,
        QWidget *parent = nullptr);
    ~QuickLookContentView() override;

    void setActions(FeedQuickLookActions actions);
    const FeedQuickLookActions &actions() const { return m_actions; }
    void refresh();

    // Copy Image (Ctrl+C): the Live Text selection first, then the focused text's selection, then
    // the picture with its annotations (one copy at a time; none for a view-only screenshot).
    void copyImage();
    // Copies the Live Text selection as plain text and records it; false when there is none.
    bool copyLiveTextSelection();
    bool isCopyingImage() const { return m_isCopyingImage; }

    // Which of the image area's views is shown.
    enum class ImageState { picture, previewUnavailable, imageNotAvailable, loading };
    ImageState imageState() const;

    // How faint the buttons a view-only screenshot refuses are drawn, and its View Only mark.
    static constexpr double viewOnlyRefusedOpacity = 0.4;
    static constexpr double viewOnlyBadgeOpacity = 0.6;

    QuickLookZoomableImage *zoomableImage() const { return m_image; }
    QuickLookPictureFrame *pictureFrame() const { return m_picture; }
    // The tallest the picture's area may be: the preview's height less the room the size rule
    // keeps for the header, the paddings and (below a landscape picture) the info column; none
    // before the first layout.
    std::optional<int> maxImageHeight() const;
    // How tall the column below a landscape picture stands in a preview `width` wide as it is
    // filled now: its rows and controls may take more room than the size rule counts for them.
    int infoColumnHeightAt(int width) const;
    // The room kept below a landscape picture for the column when the window was made taller to
    // hold it whole; none: what the size rule counts.
    void setInfoReserve(std::optional<double> reserve);
    QuickLookInfoColumn *infoColumn() const { return m_info; }
    QToolButton *copyButton() const { return m_copy; }
    QToolButton *closeButton() const { return m_close; }
    QToolButton *restoreButton() const { return m_restore; }
    QToolButton *trashButton() const { return m_trash; }
    QToolButton *viewOnlyButton() const { return m_viewOnly; }
    // The restore question while it is asked; null otherwise.
    RestoreOriginalConfirmation *restoreConfirmation() const { return m_restoreConfirmation.get(); }
    SharedBadge *sharedBadge() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateImageLimit();
    QCoro::Task<> runImageCopy();
    QWidget *makeUnavailableState(const QString &title, const QString &description);
    void buildToolbar(QBoxLayout *header);
    void confirmTrash();
    void askToRestoreOriginal();
    QCoro::Task<> runRestoreOriginal(QUuid id);
    QCoro::Task<> checkRestoreOffered(Screenshot shot);
    void updateSharedBadge(const Screenshot &shot);
    void updateHighlights(const Screenshot &shot);

    QuickLookPreview &m_preview;
    Services m_services;
    std::function<void()> m_onClose;
    FeedQuickLookActions m_actions;
    bool m_isCopyingImage = false;
    bool m_landscape = true;

    QToolButton *m_close = nullptr;
    QToolButton *m_copy = nullptr;
    QToolButton *m_edit = nullptr;
    QToolButton *m_viewOnly = nullptr;
    QToolButton *m_restore = nullptr;
    QToolButton *m_share = nullptr;
    QToolButton *m_trash = nullptr;
    QBoxLayout *m_body = nullptr;
    QStackedWidget *m_imageArea = nullptr;
    QuickLookPictureFrame *m_picture = nullptr;
    QuickLookZoomableImage *m_image = nullptr;
    QWidget *m_previewUnavailable = nullptr;
    QWidget *m_imageNotAvailable = nullptr;
    QWidget *m_loading = nullptr;
    QuickLookInfoColumn *m_info = nullptr;
    std::optional<double> m_infoReserve;
    QPointer<SharedBadge> m_badge;
    QString m_badgeKey;
    QString m_highlightKey;
    // Whether the shown screenshot has an original to go back to, asked of its files.
    QString m_restoreKey;
    bool m_restoreOffered = false;
    std::unique_ptr<RestoreOriginalConfirmation> m_restoreConfirmation;
};

} // namespace tessaly
