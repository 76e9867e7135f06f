#pragma once

#include "VisionTypes/Screenshot.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tessaly {

class Clock;
class FileManagerReveal;
class QuickLookPreview;

// What the preview shows beside or below the picture: the summary, the recognised text, the
// file's path with its actions, and the capture facts ending with the upload state. It reads
// everything from the preview's state; its own only state is the "Copied!" feedback.
class QuickLookInfoColumn : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        FileManagerReveal *reveal = nullptr; // none: no "Show in Folder"
        // Puts a failed upload back in the queue; none leaves the state as a plain text.
        std::function<void(const QUuid &)> retryUpload;
        Clock *clock = nullptr; // the system clock when null
    };

    QuickLookInfoColumn(const QuickLookPreview &preview, Actions actions, QWidget *parent = nullptr);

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

    // The recognised-text section as it stands (read-only, plain text).
    QPlainTextEdit *recognizedTextView() const { return m_text; }
    // Where the detail sections stand: the recognised text for now.
    QWidget *detailSections() const { return m_detailSections; }
    QPushButton *showInFolderButton() const { return m_showInFolder; }
    QPushButton *copyPathButton() const { return m_copyPath; }
    QLabel *summaryLabel() const { return m_summary; }
    QString factsText() const;

private:
    void copyText(const QString &text);
    QCoro::Task<> revealFile();
    void buildFacts();

    const QuickLookPreview &m_preview;
    Actions m_actions;
    bool m_side = false;
    bool m_copied = false;
    QVBoxLayout *m_layout = nullptr;
    QLabel *m_summary = nullptr;
    QWidget *m_detailSections = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QLabel *m_path = nullptr;
    QWidget *m_fileActions = nullptr;
    QPushButton *m_showInFolder = nullptr;
    QPushButton *m_copyPath = nullptr;
    QPushButton *m_copyFilename = nullptr;
    QWidget *m_facts = nullptr;
    QPushButton *m_retry = nullptr;
};

} // namespace tessaly
