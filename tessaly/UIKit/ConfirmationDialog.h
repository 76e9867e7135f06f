#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace tessaly {

// A modal question with a destructive action and "Cancel" (or the answer the texts give for
// keeping things as they are). The title stays visible inside the
// dialog (window managers may hide window titles). Escape and closing the window reject it,
// like "Cancel" does, but report as a dismissal (finished without a button).
class ConfirmationDialog : public QDialog {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString message;
        QString destructiveButton;
        // The answer that changes nothing; "Cancel" when empty.
        QString cancelButton = {};
    };

    explicit ConfirmationDialog(const Texts &texts, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }
    QPushButton *destructiveButton() const { return m_destructive; }
    QPushButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void destructiveChosen();
    void cancelChosen();

private:
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_destructive = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace tessaly
