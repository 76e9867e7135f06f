#pragma once

#include "tessaly/Feed/FeedQuickLook.h"
#include "tessaly/QuickLook/QuickLookInfoColumn.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tessaly {

class Pasteboard;
class QuickLookPreview;
class QuickLookZoomableImage;
class SharedBadge;
class ToastHUD;

// Everything inside the preview window for one screenshot: the close button and the toolbar
// (Copy Image, Edit or View Only, Invite to Collaborate…, Move to Trash), the picture or the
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

    void setActions(FeedQuickLookActions actions);
    const FeedQuickLookActions &actions() const { return m_actions; }
    void refresh();

    // Copy Image: the focused text's selection first, then the picture with its annotations.
    void copyImage();
    bool isCopyingImage() const { return m_isCopyingImage; }

    // Which of the image area's views is shown.
    enum class ImageState { picture, previewUnavailable, imageNotAvailable, loading };
    ImageState imageState() const;

    QuickLookZoomableImage *zoomableImage() const { return m_image; }
    QuickLookInfoColumn *infoColumn() const { return m_info; }
    QToolButton *copyButton() const { return m_copy; }
    QToolButton *closeButton() const { return m_close; }
    SharedBadge *sharedBadge() const;

private:
    QCoro::Task<> runImageCopy();
    QWidget *makeUnavailableState(const QString &title, const QString &description);
    void buildToolbar(QBoxLayout *header);
    void confirmTrash();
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
    QToolButton *m_share = nullptr;
    QToolButton *m_trash = nullptr;
    QBoxLayout *m_body = nullptr;
    QStackedWidget *m_imageArea = nullptr;
    QuickLookZoomableImage *m_image = nullptr;
    QWidget *m_previewUnavailable = nullptr;
    QWidget *m_imageNotAvailable = nullptr;
    QWidget *m_loading = nullptr;
    QuickLookInfoColumn *m_info = nullptr;
    QPointer<SharedBadge> m_badge;
    QString m_badgeKey;
    QString m_highlightKey;
};

} // namespace tessaly
