#pragma once

#include "tessaly/Diagnostics/FeedbackViewModel.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tessaly {

// The "Report a Problem" sheet: the message, up to three attached images (picked or dropped,
// decoded and encoded off the GUI thread), the contact e-mail in tester builds, and Send. Send
// closes the sheet at once; the toast that follows says whether the report was taken.
class FeedbackView : public QDialog {
    Q_OBJECT
public:
    // How the answer is shown: true -> the "report sent" toast, false -> a failure toast.
    using ShowOutcome = std::function<void(bool accepted)>;

    explicit FeedbackView(FeedbackViewModel::Dependencies dependencies, QWidget *parent = nullptr,
        ShowOutcome showOutcome = {});

    FeedbackViewModel &model() { return *m_model; }
    // Takes picked or dropped files in order; each is read and encoded off the GUI thread and
    // attached when done (while fewer than three are attached). Finishes when all are handled.
    QCoro::Task<> takeFiles(QStringList paths);
    // The Send action.
    void send();

    QPlainTextEdit *messageField() const { return m_message; }
    QLineEdit *emailField() const { return m_email; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *addButton() const { return m_add; }

    // The failure toast's text.
    static QString notSentMessage();

private:
    void buildSections(QBoxLayout *layout);
    void pickFiles();
    void refreshAttachments();
    void refreshSendButton();

    FeedbackViewModel *m_model = nullptr;
    QPlainTextEdit *m_message = nullptr;
    QLineEdit *m_email = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_add = nullptr;
    QWidget *m_strip = nullptr;
    QHBoxLayout *m_stripLayout = nullptr;
};

// Opens the problem report over `parent` (the settings window's "Report a Problem…"), with the
// program's settings and telemetry; it deletes itself when closed.
FeedbackView *openProblemReport(QWidget *parent);

} // namespace tessaly
