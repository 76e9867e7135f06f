/*
 * Builds the preview window and the editor window on first request and hands each the callbacks
 * and helpers it needs. Both stay null until the services exist, and later calls return the same
 * window until takeDown() destroys it. The preview's search callbacks look up the history panel
 * when they run, so preview and feed share one query in both directions.
 */
#include "tessaly/Shell/QuickLookWiring.h"

#include "Intelligence/VisionEngine.h"
#include "Platform/Vision/TextRecognitionLibrary.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Editor/ScreenshotEditorWindow.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Indexing/VisionIndexerAssembly.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/QuickLook/QuickLookSummarizer.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/Shell/AppWindows.h"
#include "tessaly/Shell/PanelWiring.h"
#include "tessaly/Shell/SettingsWiring.h"
#include "tessaly/Shell/ShellEnvironment.h"
#include "tessaly/Shell/TrayParts.h"
#include "tessaly/UIKit/TelemetryScreenModifier.h"

namespace tessaly {

QuickLookWiring::QuickLookWiring(
    TrayApplication &app, TrayParts &parts, SettingsWiring &settings, PanelWiring &panels)
    : m_app(app)
    , m_parts(parts)
    , m_settings(settings)
    , m_panels(panels)
{
}

// Defaulted here because the header only forward-declares the owned types. The preview is the last
// member, so it is destroyed before the clipboard, reveal and summarizer it points to.
QuickLookWiring::~QuickLookWiring() = default;

QuickLookWindow *QuickLookWiring::make()
{
    TrayParts &p = m_parts;
    if (m_quickLook || !p.services)
        return m_quickLook.get();
    AppServices &services = *p.services;
    AppSettings &settings = services.appSettings() ? *services.appSettings() : *p.env.settings;
    m_summarizer = std::make_unique<SmartTextSummarizer>(services.smartTextEnvironment());
    QuickLookWindow::Dependencies deps;
    deps.preview.store = services.store();
    deps.preview.summarizer = m_summarizer.get();
    deps.content.pasteboard = &m_pasteboard;
    deps.content.info.reveal = &m_fileReveal;
    m_codes = std::make_shared<VisionEngine>(TextRecognitionLibrary::deferredRecognizer(), 1);
    deps.preview.barcodeReader = m_codes;
    // This settings capture hides the local reference above and may be null, hence the fallback.
    // The host is read on each call, so a later change shows without rebuilding the preview.
    deps.content.info.mapsSearchHost = [settings = services.appSettings(), shared = p.env.settings] {
        return (settings ? *settings : *shared).mapsSearchHost();
    };
    // Becomes null once the application object is destroyed; the panel hooks below test it before
    // they reach m_panels through this.
    QPointer<TrayApplication> self = &m_app;
    // "Upload failed — Retry": the row is already back to pending; the engine queues it again
    // and sends at once, clearing its back-off.
    deps.content.info.enqueueUserRetry = [services = QPointer<AppServices>(&services)]() -> QCoro::Task<> {
        // Captures live in the closure, not in the coroutine's frame, so services is read only
        // before the first suspension; the closure may be gone when the body resumes.
        SyncEngineService *engine = services ? services->syncEngine() : nullptr;
        if (!engine)
            co_return;
        QCoro::Task<> sending = engine->enqueuePending(SyncTrigger::userRetry, true);
        co_await std::move(sending);
    };
    // The first-run Live Text highlight is remembered in the user's defaults.
    deps.preview.defaults = &settings.defaults();
    deps.excludedWindow = [self, this]() -> QWidget * {
        return self && m_panels.historyPanel() ? m_panels.historyPanel()->window() : nullptr;
    };
    // The feed's search marks the preview's text and picture, as it marks the feed's cells.
    deps.content.info.searchQuery = [self, this] {
        const HistoryPanel *panel = self ? m_panels.historyPanel() : nullptr;
        return panel && panel->viewModel() ? panel->viewModel()->searchQuery() : QString();
    };
    // A tag clicked in the preview becomes the feed's search.
    deps.content.info.setSearchQuery = [self, this](const QString &query) {
        HistoryPanel *panel = self ? m_panels.historyPanel() : nullptr;
        if (panel && panel->viewModel())
            panel->viewModel()->setSearchQuery(query);
    };
    // Recorded after the last hook is set and before the move below empties deps.
    p.hooks.record(deps);
    m_quickLook = std::make_unique<QuickLookWindow>(std::move(deps));
    TelemetryScreenModifier::apply(m_quickLook.get(), ProductScreen::detail);
    HistoryPanel *panel = m_panels.historyPanel();
    // Connected once, so a view model that appears later would not refresh the preview. The window
    // is the context object, so the connection ends with it and the raw pointer is not used
    // afterwards.
    if (panel && panel->viewModel())
        QObject::connect(panel->viewModel(), &FeedViewModel::searchQueryChanged, m_quickLook.get(),
            [window = m_quickLook.get()] { window->contentView()->refresh(); });
    return m_quickLook.get();
}

ScreenshotEditorWindow *QuickLookWiring::editor()
{
    if (m_editorWindow || !m_parts.services)
        return m_editorWindow.get();
    QPointer<TrayApplication> self = &m_app;
    ScreenshotEditorWindow::Dependencies editor;
    editor.store = m_parts.services->store();
    // Another kind of indexer, or none, fails the cast and leaves editor.vision at its default.
    if (auto *assembly = dynamic_cast<VisionIndexerAssembly *>(m_parts.services->visionIndexer()))
        editor.vision = assembly->engine();
    editor.trackWindow = [self, this](QWidget *window) {
        // If a window is reported again, the modifier found among its direct children keeps it
        // from getting a second one.
        if (window && !window->findChild<TelemetryScreenModifier *>(QString(), Qt::FindDirectChildrenOnly))
            TelemetryScreenModifier::apply(window, ProductScreen::editor);
        if (self && m_settings.windows())
            m_settings.windows()->trackRegularWindow(window);
    };
    m_editorWindow = std::make_unique<ScreenshotEditorWindow>(std::move(editor));
    return m_editorWindow.get();
}

void QuickLookWiring::takeDown()
{
    // The summarizer and the code reader stay until make() replaces them, which happens only after
    // the old preview is gone.
    m_quickLook.reset();
    m_editorWindow.reset();
}

} // namespace tessaly
