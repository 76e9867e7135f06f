#pragma once

#include "Platform/Pasteboard/QtPasteboard.h"
#include "tessaly/QuickLook/FileManagerReveal.h"

#include <memory>

namespace tessaly {

class PanelWiring;
class QuickLookWindow;
class ScreenshotEditorWindow;
class SettingsWiring;
class SmartTextSummarizer;
class TrayApplication;
class VisionEngine;
struct TrayParts;

// The preview the feed opens beside its rows and the annotation editor it opens, with what they
// use: the clipboard the feed shares, the file manager reveal, the summarizer and the engine that
// reads the shown screenshot's codes. Both are made with the panel's feed. Main thread.
class QuickLookWiring {
public:
    QuickLookWiring(TrayApplication &app, TrayParts &parts, SettingsWiring &settings, PanelWiring &panels);
    ~QuickLookWiring();
    QuickLookWiring(const QuickLookWiring &) = delete;
    QuickLookWiring &operator=(const QuickLookWiring &) = delete;

    // The preview, made on first use once the services stand (none before).
    QuickLookWindow *make();
    // The editor window, made on first use once the services stand (none before).
    ScreenshotEditorWindow *editor();
    QuickLookWindow *window() const { return m_quickLook.get(); }
    // A copy from the feed and one from the preview go to the same clipboard the same way.
    QtPasteboard &pasteboard() { return m_pasteboard; }
    FileManagerReveal &reveal() { return m_fileReveal; }

    // Goes after the feed, which hands the preview its close hook until it goes.
    void takeDown();

private:
    TrayApplication &m_app;
    TrayParts &m_parts;
    SettingsWiring &m_settings;
    PanelWiring &m_panels;
    // The annotation editor's window, opened from the feed; made with the panel's feed.
    std::unique_ptr<ScreenshotEditorWindow> m_editorWindow;
    QtPasteboard m_pasteboard;
    FileManagerReveal m_fileReveal;
    std::unique_ptr<SmartTextSummarizer> m_summarizer;
    // Reads the codes of the shown screenshot; its own worker, so a preview never waits behind
    // the indexer's backlog.
    std::shared_ptr<VisionEngine> m_codes;
    std::unique_ptr<QuickLookWindow> m_quickLook;
};

} // namespace tessaly
