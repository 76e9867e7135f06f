#pragma once

#include "tessaly/Feed/ShareDialogModel.h"

#include <QDialog>
#include <QRect>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tessaly {

// The share dialog over its model: invite a person by account name with read-only or read-write
// access, change or remove them, turn the public link on or off, copy the link, stop sharing.
// Every control is reachable by keyboard and carries an accessible name. Closing it (Done,
// Escape, the window's close) ends the presentation; the presenter decides what that meant.
class ShareDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char *objectNameText = "tessalyShareDialog";

    explicit ShareDialog(ShareDialogModel *model, QWidget *parent = nullptr);

    // Sizes the dialog to its content and puts it beside `anchor` (global coordinates: the row
    // the share was asked from), on that row's screen; centred on the screen under the pointer
    // without an anchor. Before it is shown, so that showing it does not centre it again.
    void placeBeside(std::optional<QRect> anchor);

    ShareDialogModel &model() const { return *m_model; }
    QLineEdit *personField() const { return m_person; }
    QComboBox *permissionChoice() const { return m_permission; }
    QPushButton *inviteButton() const { return m_invite; }
    QListWidget *peopleList() const { return m_people; }
    QPushButton *readOnlyButton() const { return m_readOnly; }
    QPushButton *readWriteButton() const { return m_readWrite; }
    QPushButton *removeButton() const { return m_remove; }
    QCheckBox *publicLinkBox() const { return m_publicLink; }
    QLineEdit *linkField() const { return m_linkField; }
    QPushButton *copyLinkButton() const { return m_copyLink; }
    QPushButton *stopSharingButton() const { return m_stop; }
    QPushButton *doneButton() const { return m_done; }
    QLabel *problemLabel() const { return m_problem; }

private:
    void refresh();
    QString selectedPerson() const;

    ShareDialogModel *m_model;
    QLineEdit *m_person;
    QComboBox *m_permission;
    QPushButton *m_invite;
    QListWidget *m_people;
    QPushButton *m_readOnly;
    QPushButton *m_readWrite;
    QPushButton *m_remove;
    QCheckBox *m_publicLink;
    QLineEdit *m_linkField;
    QPushButton *m_copyLink;
    QPushButton *m_stop;
    QPushButton *m_done;
    QLabel *m_problem;
};

} // namespace tessaly
