/*
 * Shows one junk triage window at a time and builds the model and thumbnail loader it works on,
 * tied to its lifetime.
 */
#include "tessaly/Maintenance/JunkTriagePresenter.h"

#include "Core/Logging.h"
#include "tessaly/Feed/FeedThumbnailLoader.h"
#include "tessaly/FileStore/ThumbnailCache.h"
#include "tessaly/Maintenance/JunkTriageModel.h"
#include "tessaly/Maintenance/JunkTriageView.h"
#include "tessaly/Store/ScreenshotStore.h"

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcJunkTriagePresenter, "JunkTriage")

JunkTriagePresenter::JunkTriagePresenter(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

JunkTriagePresenter::~JunkTriagePresenter()
{
    delete m_view.data();
}

JunkTriageView *JunkTriagePresenter::view() const
{
    return m_view;
}

void JunkTriagePresenter::open(ScreenshotStore *store)
{
    // m_view becomes null by itself when the window is deleted after closing, so a window found
    // here still exists; it is raised even when store is null.
    if (m_view) {
        m_view->show();
        m_view->raise();
        m_view->activateWindow();
        return;
    }
    if (!store) {
        qCWarning(lcJunkTriagePresenter) << "open: store is nil — cannot present junk triage window";
        return;
    }
    // The model and the loader live exactly as long as the window.
    auto *holder = new QObject;
    auto *model = new JunkTriageModel(*store, holder);
    auto *thumbnails = new FeedThumbnailLoader(ThumbnailCache::shared(), store->clock(), holder);
    auto *view = new JunkTriageView(*model, *thumbnails, store->clock(), m_deps.isFeatureEnabled);
    // As a child, the holder is deleted by the window's base destructor, after JunkTriageView's
    // own destructor has run, so the references passed to the view stay valid until then.
    holder->setParent(view);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowFlag(Qt::Window);
    m_view = view;
    if (m_deps.present)
        m_deps.present(view);
    view->show();
    view->raise();
    view->activateWindow();
    view->start();
}

} // namespace tessaly
