#pragma once

#include "Intelligence/DetectedDataItem.h"
#include "VisionTypes/BarcodeResult.h"
#include "VisionTypes/DocumentTable.h"
#include "VisionTypes/Screenshot.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QUrl;
class QVBoxLayout;

namespace tessaly {

class Clock;
class DetectedBarcodesSection;
class DetectedDataSection;
class FileManagerReveal;
class OcrTextSection;
class Pasteboard;
class QuickLookPreview;
class TagsRowView;

// What the preview shows beside or below the picture, top to bottom: the summary, the recognised
// text (with its tables), the codes, the detected data, the tags, the file's path with its
// actions, and the capture facts ending with the upload state. It reads everything from the
// preview's state; its own only state is the "Copied!" feedback.
class QuickLookInfoColumn : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        FileManagerReveal *reveal = nullptr; // none: no "Show in Folder"
        // The sync engine's send of the pending uploads at the user's request (its back-off
        // cleared). The retry puts the failed row back to pending in the store first; without
        // this the failed state shows as a plain text.
        std::function<QCoro::Task<>()> enqueueUserRetry;
        Clock *clock = nullptr; // the system clock when null
        // What the detail sections copy to; none leaves them out.
        Pasteboard *pasteboard = nullptr;
        // Opens a web address a section was clicked on (the desktop's handler when unset).
        std::function<void(const QUrl &)> openURL;
        // The feed's search as typed: its words are marked in the text and on the picture.
        std::function<QString()> searchQuery;
        // The host of the maps site an address is looked up on.
        std::function<QString()> mapsSearchHost;
        // Puts a text into the feed's search (a tag clicked here); none shows the tags as plain
        // labels.
        std::function<void(const QString &)> setSearchQuery;
    };

    // `closePreview` closes the preview as its own close buttons do (after a tag's search).
    QuickLookInfoColumn(const QuickLookPreview &preview, Actions actions, std::function<void()> closePreview,
        QWidget *parent = nullptr);

    void setSideColumn(bool side);
    void refresh();

    // "16:9" from 1920 x 1080, "195:422" from 1170 x 2532; "–" unless both are positive.
    static QString aspectRatioText(int64_t width, int64_t height);
    // Only a screenshot without redactions that the user may edit shows its file.
    static bool showsFile(const Screenshot &shot);
    // The path shown and copied: the thumbnail's, else the original's.
    static std::optional<QString> copyablePath(const Screenshot &shot);
    // The file revealed: the original (its edited base when there is one) when it exists, else
    // the thumbnail.
    static std::optional<QString> revealPath(const Screenshot &shot);
    static QString sourceName(Screenshot::Source source);

    // The detail sections: the recognised text with its tables, the detected data and the codes;
    // each is null while it has nothing to show.
    QWidget *detailSections() const { return m_detailSections; }
    OcrTextSection *textSection() const { return m_textSection; }
    DetectedDataSection *dataSection() const { return m_dataSection; }
    DetectedBarcodesSection *barcodesSection() const { return m_barcodesSection; }
    // The screenshot's redaction-safe tags; null while it has none.
    TagsRowView *tagsRow() const { return m_tags; }
    // The query the sections and the picture mark: none when blank.
    std::optional<QString> searchQuery() const;
    QPushButton *showInFolderButton() const { return m_showInFolder; }
    QPushButton *copyPathButton() const { return m_copyPath; }
    QLabel *summaryLabel() const { return m_summary; }
    QPushButton *retryButton() const { return m_retry; }
    QString factsText() const;

private:
    void copyText(const QString &text);
    QCoro::Task<> retryUpload(QUuid id);
    QCoro::Task<> revealFile();
    void buildFacts();
    void refreshSections();
    void refreshTextSection();
    void refreshTags(const Screenshot &shot);
    void searchForTag(const QString &tag);

    const QuickLookPreview &m_preview;
    Actions m_actions;
    std::function<void()> m_closePreview;
    bool m_side = false;
    bool m_copied = false;
    QVBoxLayout *m_layout = nullptr;
    QLabel *m_summary = nullptr;
    QWidget *m_detailSections = nullptr;
    QVBoxLayout *m_sectionsLayout = nullptr;
    OcrTextSection *m_textSection = nullptr;
    DetectedDataSection *m_dataSection = nullptr;
    DetectedBarcodesSection *m_barcodesSection = nullptr;
    // What the shown sections were built from.
    QUuid m_sectionsShot;
    std::vector<DocumentTable> m_shownTables;
    std::vector<DetectedDataItem> m_shownItems;
    std::vector<BarcodeResult> m_shownCodes;
    TagsRowView *m_tags = nullptr;
    std::vector<QString> m_shownTags;
    QLabel *m_path = nullptr;
    QWidget *m_fileActions = nullptr;
    QPushButton *m_showInFolder = nullptr;
    QPushButton *m_copyPath = nullptr;
    QPushButton *m_copyFilename = nullptr;
    QWidget *m_facts = nullptr;
    QPushButton *m_retry = nullptr;
};

} // namespace tessaly
